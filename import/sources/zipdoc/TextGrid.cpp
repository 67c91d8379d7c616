/*
 * Stores the cell texts of a sparse grid. set, setRef and setBlock append cells holding a row, a
 * column and a pool reference, and count them against the shared pool's cap. finish sorts the
 * cells by row and then column, keeps the last text at each position and may build a row index.
 * Lookups scan backwards before finish; after it they use the row index or a binary search.
 */
#include "import/sources/zipdoc/TextGrid.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

#include <algorithm>
#include <limits>

int gridColumnNumber(const QString& letters)
{
    // Only capitals are accepted, and more than three letters are refused, so the largest result
    // is "ZZZ" = (26*26+26)*26+26 = 18278.
    if (letters.isEmpty() || letters.size() > 3) return 0;
    int n = 0;
    for (const QChar c : letters) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return 0;
        n = n * 26 + (c.unicode() - 'A' + 1);
    }
    return n;
}

TTextPool::Ref TTextPool::add(std::string_view utf8)
{
    // References hold 32-bit offsets and lengths, so the pool's bytes must stay within 4 GiB; the
    // message reuses the too-many-cells text with the current count.
    if (m_bytes.size() + utf8.size() > std::numeric_limits<uint32_t>::max())
        zipDocRaise(SzdTooManyCells, {QString::number(m_cells)});
    Ref r {uint32_t(m_bytes.size()), uint32_t(utf8.size())};
    m_bytes.append(utf8);
    return r;
}

void TTextPool::countCells(uint64_t n)
{
    // Checking n on its own first keeps the sum from wrapping when n is huge.
    if (n > m_maxCells || m_cells + n > m_maxCells) zipDocRaise(SzdTooManyCells, {QString::number(m_maxCells)});
    m_cells += size_t(n);
}

TTextGrid::TTextGrid(std::shared_ptr<TTextPool> pool) : m_pool(pool ? std::move(pool) : std::make_shared<TTextPool>())
{
}

void TTextGrid::grow(uint32_t rows, uint32_t cols)
{
    m_rows = std::max(m_rows, rows);
    m_cols = std::max(m_cols, cols);
}

void TTextGrid::setRef(uint32_t row, uint32_t col, TTextPool::Ref text)
{
    m_pool->countCells(1);
    // Any new cell makes the row index stale; only a later finish rebuilds it.
    if (!m_rowStart.empty()) m_rowStart.clear();
    const Cell c {row, col, text};
    // Cells that arrive in strictly increasing key order keep the grid sorted, so finish can skip
    // the sort. A repeated position also clears the flag, so that finish removes the duplicate.
    if (m_sorted && !m_cells.empty() && m_cells.back().key() >= c.key()) m_sorted = false;
    m_cells.push_back(c);
    // Counts are one past the highest index, but they stay at UINT32_MAX rather than wrapping to
    // 0.
    grow(row == UINT32_MAX ? row : row + 1, col == UINT32_MAX ? col : col + 1);
}

void TTextGrid::setBlock(uint32_t row, uint32_t col, uint32_t rows, uint32_t cols, std::string_view utf8)
{
    if (rows == 0 || cols == 0) return;
    // The whole block is counted in 64 bits before anything is added, so a block past the cap
    // raises with the grid unchanged.
    m_pool->countCells(uint64_t(rows) * cols);
    m_rowStart.clear();
    const TTextPool::Ref ref = m_pool->add(utf8);
    // The loops stop at UINT32_MAX, so a block that reaches past the last index is cut off rather
    // than wrapped.
    for (uint64_t r = row; r < uint64_t(row) + rows && r <= UINT32_MAX; ++r)
        for (uint64_t c = col; c < uint64_t(col) + cols && c <= UINT32_MAX; ++c) {
            const Cell cell {uint32_t(r), uint32_t(c), ref};
            if (m_sorted && !m_cells.empty() && m_cells.back().key() >= cell.key()) m_sorted = false;
            m_cells.push_back(cell);
        }
    grow(uint32_t(std::min<uint64_t>(uint64_t(row) + rows, UINT32_MAX)),
         uint32_t(std::min<uint64_t>(uint64_t(col) + cols, UINT32_MAX)));
}

void TTextGrid::finish()
{
    if (m_sorted) {
        indexRows();
        return;
    }
    // stable_sort keeps equal keys in the order they were placed, so the last entry of each run is
    // the text placed last.
    std::stable_sort(m_cells.begin(), m_cells.end(), [](const Cell& a, const Cell& b) { return a.key() < b.key(); });
    // keep the last cell of each position
    size_t out = 0;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        // For example, the cells (0,0,"a"), (0,0,"b"), (0,1,"c") compact to (0,0,"b"), (0,1,"c").
        if (i + 1 < m_cells.size() && m_cells[i + 1].key() == m_cells[i].key()) continue;
        m_cells[out++] = m_cells[i];
    }
    m_cells.resize(out);
    m_cells.shrink_to_fit();
    m_sorted = true;
    indexRows();
}

void TTextGrid::indexRows()
{
    m_rowStart.clear();
    // m_rowStart holds 32-bit cell indices, so no index is built when the cell count could not
    // fit.
    if (m_cells.empty() || m_cells.size() >= UINT32_MAX) return;
    const uint64_t rows = uint64_t(m_cells.back().row) + 1;
    // With 10 cells, an index is built only when there are at most 40 + 1024 = 1064 rows; a single
    // cell in row 100000 is found by binary search instead.
    if (rows > 4 * uint64_t(m_cells.size()) + 1024) return;  // sparse: found by binary search
    m_rowStart.resize(size_t(rows) + 1);
    size_t i = 0;
    // r runs up to rows inclusive, so entry r is the first cell with row >= r, and
    // m_rowStart[rows] is the end of the cells.
    for (uint64_t r = 0; r <= rows; ++r) {
        while (i < m_cells.size() && m_cells[i].row < r) ++i;
        m_rowStart[size_t(r)] = uint32_t(i);
    }
}

const TTextGrid::Cell* TTextGrid::find(uint32_t row, uint32_t col) const
{
    if (!m_rowStart.empty()) {
        // Rows past the last indexed row hold no cells.
        if (row + uint64_t(1) >= m_rowStart.size()) return nullptr;
        const Cell* b = m_cells.data() + m_rowStart[row];
        const Cell* e = m_cells.data() + m_rowStart[row + 1];
        const Cell* it = std::lower_bound(b, e, col, [](const Cell& c, uint32_t k) { return c.col < k; });
        return it != e && it->col == col ? it : nullptr;
    }
    const uint64_t key = (uint64_t(row) << 32) | col;
    if (!m_sorted) {  // before finish(): the last cell placed there
        for (auto it = m_cells.rbegin(); it != m_cells.rend(); ++it)
            if (it->key() == key) return &*it;
        return nullptr;
    }
    const auto it =
        std::lower_bound(m_cells.begin(), m_cells.end(), key, [](const Cell& c, uint64_t k) { return c.key() < k; });
    return it != m_cells.end() && it->key() == key ? &*it : nullptr;
}

std::string_view TTextGrid::utf8(uint32_t row, uint32_t col) const
{
    const Cell* c = find(row, col);
    return c ? m_pool->view(c->text) : std::string_view();
}

QString TTextGrid::text(uint32_t row, uint32_t col) const
{
    const std::string_view v = utf8(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}
