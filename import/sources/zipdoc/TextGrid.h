// A sparse grid of cell texts for the sheets and tables of zipped
// documents. Texts are kept once, as UTF-8, in a pool that the grids of one
// document share (a shared string or a repeated cell is stored once however
// many cells show it); a cell costs 16 bytes. The pool caps the cells of a
// whole document, so a file that repeats its cells without end is refused
// instead of filling the memory.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Column letters (capital, one to three of them) as a 1-based number:
// A = 1, AA = 27, AAA = 703; 0 when the text is not such letters.
int gridColumnNumber(const QString& letters);

// Text storage of one document.
class TTextPool {
public:
    static constexpr size_t DefaultMaxCells = size_t(64) << 20;

    struct Ref {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    Ref add(std::string_view utf8);
    std::string_view view(Ref r) const { return std::string_view(m_bytes).substr(r.offset, r.length); }
    // Counts cells placed in any grid of the document; raises past the cap.
    void countCells(uint64_t n);
    void setMaxCells(size_t n) { m_maxCells = n; }
    size_t cellCount() const { return m_cells; }

private:
    std::string m_bytes;
    size_t m_cells = 0;
    size_t m_maxCells = DefaultMaxCells;
};

class TTextGrid {
public:
    explicit TTextGrid(std::shared_ptr<TTextPool> pool = nullptr);

    // 0-based positions. A later text for the same position replaces an
    // earlier one. Empty texts are kept (they still cover a position).
    void set(uint32_t row, uint32_t col, std::string_view utf8) { setRef(row, col, m_pool->add(utf8)); }
    void setRef(uint32_t row, uint32_t col, TTextPool::Ref text);
    // The same text in every cell of a block, stored once.
    void setBlock(uint32_t row, uint32_t col, uint32_t rows, uint32_t cols, std::string_view utf8);
    // Call once every cell is placed (sorts when cells came out of order).
    void finish();

    // Counts: 1 + the highest row and column placed, or as grown.
    uint32_t rowCount() const { return m_rows; }
    uint32_t colCount() const { return m_cols; }
    void grow(uint32_t rows, uint32_t cols);

    bool has(uint32_t row, uint32_t col) const { return find(row, col) != nullptr; }
    std::string_view utf8(uint32_t row, uint32_t col) const;
    QString text(uint32_t row, uint32_t col) const;
    size_t cellCount() const { return m_cells.size(); }

    // Cells in row order, for previews: calls f(row, col, utf8).
    template <class F> void forEachCell(F&& f) const
    {
        for (const Cell& c : m_cells) f(c.row, c.col, m_pool->view(c.text));
    }
    TTextPool& pool() { return *m_pool; }
    const std::shared_ptr<TTextPool>& sharedPool() const { return m_pool; }

private:
    struct Cell {
        uint32_t row;
        uint32_t col;
        TTextPool::Ref text;
        uint64_t key() const { return (uint64_t(row) << 32) | col; }
    };
    const Cell* find(uint32_t row, uint32_t col) const;
    void indexRows();

    std::shared_ptr<TTextPool> m_pool;
    std::vector<Cell> m_cells;
    // After finish(), for grids whose rows are not far sparser than their
    // cells: the first cell of each row, then the end of the cells.
    std::vector<uint32_t> m_rowStart;
    bool m_sorted = true;
    uint32_t m_rows = 0;
    uint32_t m_cols = 0;
};
