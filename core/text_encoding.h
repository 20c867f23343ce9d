#pragma once

#include <QByteArray>
#include <QString>

// Bytes that are valid UTF-8 are shown as UTF-8; anything else is taken as
// Windows-1250, the code page of files made for the Windows version.
QString DisplayText(const QByteArray& bytes);

// The text in Windows-1250; characters the code page lacks become "?".
QByteArray ToWindows1250(const QString& text);
