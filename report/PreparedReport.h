// A prepared report: the output pages with every printed object, the
// cross-table and chart data, and the pictures. Saved and opened as UTF-8
// JSON; the renderer paints only from this structure, so a saved report
// prints exactly like the one just prepared.
#pragma once

#include "report/ReportTemplate.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QVector>

#include <map>
#include <memory>

// A text style shared by the boxes that look alike (a matrix has many boxes
// and few looks).
using TStyleHandle = std::shared_ptr<const TTextStyle>;

// One framed or filled text box (a part of a cross-table).
struct TPrintedBox {
    QRectF Rect;  // page printable-area coordinates
    QString Text;
    TStyleHandle Style;  // never null
};

struct TPrintedObject {
    QString Name;
    QString Kind;  // text, picture, richtext, crosstab, chart
    QRectF Rect;  // printable-area coordinates, template units
    QString Text;  // texts
    TTextStyle Style;
    QString Image;  // picture: key into TPreparedReport::Images
    bool KeepAspect = false;
    QString Html;  // rich text
    QVector<TPrintedBox> Boxes;  // cross-table parts printed on this page
};

struct TPreparedPage {
    int Page = 0;  // 1-based across the report
    QString TemplatePage;
    double PaperWidthMm = 210, PaperHeightMm = 297;
    double MarginLeftMm = 10, MarginTopMm = 10;
    QVector<TPrintedObject> Objects;
};

// The computed cells of one cross-table: texts and backgrounds row by row.
struct TCrosstabResult {
    QStringList Columns, Rows;  // Columns empty without a column field
    int ColumnCount = 0;  // cells per row
    QStringList Texts, Backgrounds;  // Rows.size() x ColumnCount
    bool Totals = false;
    QStringList RowTotalTexts, RowTotalBackgrounds, ColumnTotalTexts, ColumnTotalBackgrounds;
    QString GrandTotalText, GrandTotalBackground;
    // {"columns", "rows", "cells": [[{"text", "background"}]], "row_totals", "column_totals", "grand_total"}
    QJsonObject toJson() const;
};

// Cross-table results by object name.
class TCrosstabResults {
public:
    void insert(const QString& name, TCrosstabResult r) { m_tables[name] = std::move(r); }
    bool contains(const QString& name) const { return m_tables.count(name) > 0; }
    const TCrosstabResult* find(const QString& name) const;
    QJsonValue value(const QString& name) const;  // the object form, or undefined
    const std::map<QString, TCrosstabResult>& tables() const { return m_tables; }

private:
    std::map<QString, TCrosstabResult> m_tables;
};

struct TPreparedReport {
    QVector<TPreparedPage> Pages;
    TCrosstabResults Crosstabs;
    QJsonObject Charts;  // by object name: {"definition", "series"}
    QMap<QString, QByteArray> Images;  // picture name -> PNG bytes

    const TPrintedObject* FindObject(int pageIndex, const QString& name) const;

    // The file's content: compact JSON with every text style stored once.
    QByteArray toCompactJson() const;
    QJsonObject toJson() const;  // the same, parsed
    // Reads the current format and the earlier one (styles inline, indented).
    static TPreparedReport fromJson(const QJsonObject& root);
    void save(const QString& fileName) const;  // throws EReportError
    static TPreparedReport open(const QString& fileName);  // throws EReportError
};
