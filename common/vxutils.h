#pragma once
// Stateless helpers shared by every subsystem: shape and unit names, column
// titles, the CSV row, integer settings and byte-level image helpers.
// Translated texts come from the language map (empty when a key is missing).

#include "common/expscale.h" // powExpTime, logExpTime
#include "common/vxdefine.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

// Names of a shape kind; empty for values outside the table.
QString typeToString(eShapeType type);     // translated group name
QString typeToStringFull(eShapeType type); // translated full name
QString typeToShortString(eShapeType type); // short code for default names
// Default colour of kinds 0..24; an invalid colour for any other value.
QColor getDefColor(eShapeType type);

// Unit abbreviation; "px" for px and any unknown value.
QString getUnitStr(eUnit unit);
// Length of one pixel in the unit for a resolution in pixels per metre.
// 1 for px. Callers use 1 themselves when the resolution is not positive.
double px2UnitRatio(double resolution, eUnit unit);

// Column titles: true gives the translated texts, false the English titles
// (used only as settings key names). Both forms have the same length.
QStringList getMeasureList(bool translated); // 12 measurement columns
QStringList getInfoList(bool translated);    // 19 measurement-list columns
QStringList getExportHeader(bool translated); // 14 export titles
// Editor kind of a translated measurement-list title.
eItemType itemType(const QString& title);

QString string2String(const QString& text);   // null becomes empty
QString point2String(const QPointF& pt);      // "\"(x,y)\"", empty for (0, 0)
QString double2String(const double& value);   // 2 decimals, empty below 0

// One CSV text field: quoted, with inner quotes doubled, when it holds a
// comma, a double quote, CR or LF; otherwise as it is. A text that starts
// with =, +, -, @, a tab or CR gets a leading apostrophe, unless it is a
// plain number, so that no spreadsheet runs it as a formula.
QString csvField(const QString& text);
// One CSV row of 13 fields (type, name, text, centre, start, end, diameter,
// perimeter, area, length, angle, distance, width), without line end.
QString formatShapeItem(const tagShapeItem& item);
// The CSV header line (the translated export titles without the label
// column), without line end.
QString formatCsvHeader();
// A whole CSV export as UTF-8: the header and one line per visible row, each
// ended by "\n".
QByteArray formatCsv(const QList<tagShapeItem>& items);

// True for the suffixes that can carry measurements in their metadata:
// jpg, jpeg, png, tiff, tif (case-sensitive).
bool saveSupportFormat(QString fileName);

// Splits microseconds into hours (unbounded), minutes, seconds,
// milliseconds and microseconds.
void formatTime(unsigned long long us, unsigned& hours, unsigned& minutes,
                unsigned& seconds, unsigned& milliseconds, unsigned& microseconds);

// One integer setting under a group of the per-user settings store. Reads
// are clamped to [minimum, maximum]. The store stays open for the run; the
// writes made in one pass of the event loop reach the file together, in one
// write on a thread of its own, and the last ones when the application
// object goes. Main thread only.
void cfgWrite(const char* group, const char* key, long long value);
long long cfgRead(const char* group, const char* key, long long defaultValue,
                  long long minimum, long long maximum);
// The same with default, minimum and maximum from the parameter.
long long cfgRead(const char* group, const char* key, stParam* param);
// Opens the store, so that settings objects made on the same file later
// share what it parsed.
void cfgOpen();
// Returns once every value written so far is in the file, or a write of
// them failed (and was reported).
void cfgFlush();
// Writes a settings object of the store's file now and reports a failure
// as the store's own writes do; false when it failed.
bool cfgSync(QSettings& settings);
// The main window's last write, at its close: every value written so far
// goes to the file, then `write` sets the window's keys on a settings object
// of the store's file, parsed after them, and that is written. False when
// any of them is not in the file; that is told now, even when it was told
// before, for nothing is written after.
bool cfgFinalWrite(const std::function<void(QSettings&)>& write);
// Called on the main thread when a settings write fails, with the file and
// the system's reason: once, until every write succeeds again, which it is
// told with an empty reason. The store's writes and those of settings
// objects fail apart: a success of one leaves the other's failure standing.
// A write of the store's writer is told on a later turn of the event loop,
// and before cfgFlush returns; one of cfgSync or cfgFinalWrite before it
// returns. Values a failed write of the store did not take go with its next
// write. One handler; another replaces it, null removes it.
void cfgOnWriteFailure(std::function<void(const QString& file, const QString& reason)> handler);

// Blocks the calling thread.
void delay(unsigned long milliseconds);

// 24-bit images with rows padded to 4 bytes, top row first.
void vFlipData(void* buffer, int width, int height); // upside down
void hFlipData(void* buffer, int width, int height); // mirror each row
// Swaps the first and third byte of every complete 3-byte group.
void bgr2rgb(void* buffer, int length);

// Folds full-width forms (U+FF01..U+FF5E) and the ideographic space to
// ASCII; everything else is kept.
QString singleByteCharSet(const QString& text);
