#pragma once

#include "core/text.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The first line of every log file, with the spellings the files have
// always had (spreadsheets made for them look the columns up by name).
inline const Text LogHeader =
    "Datum;Ido;Helyszin1;Szenozor1Szenzor1_1;Helyszin2;Szenzor2Helyszin3;Szenzor3Helyszin4;"
    "Szenzor4Helyszin5;Szenzor5Helyszin6;Szenzor6";

inline const Text LogLineEnd = "\r\n";

// The date as the user writes it: the short date format of the locale.
QString LogDateText(const QLocale& locale, const QDate& date);

// The long time format of the locale cut down to hours, minutes, seconds
// and the AM/PM marker: the time-zone name is no use in a log of readings
// that are all taken on the same machine.
QString LogTimeFormat(const QLocale& locale);
QString LogTimeText(const QLocale& locale, const QTime& time);

// The day's file name: the date text directly followed by "txt". A "/" in
// the date text (the English short formats) would name a folder, so it is
// written as "-" in the name; the records keep the date as it is.
QString LogFileName(const QString& dateText);

// The second message of a failed record, after the one that says what
// failed.
inline const QString LogUnreachableMessage =
    QStringLiteral("Az eredmeny fájl nem érhető el! Kérem ellenőrizze, hogy a fájl elérhető legyen!");

// How many reading slots a model records, as the model table gives it; 0
// for any other text, which gets no record.
int LoggedSlotCount(const Text& model);

// date;time;slot 1;...;slot n, with no ";" at the end.
Text LogRecord(const Text& dateText, const Text& timeText, const ReadingSlots& readings, int slotCount);
