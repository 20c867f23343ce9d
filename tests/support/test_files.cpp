/*
 * Puts a test's bytes on disk and reads them back; a failed write or rename is a fatal gtest
 * failure.
 */
#include "tests/support/test_files.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString() << ": " << file.errorString().toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
    ASSERT_TRUE(file.flush()) << path.toStdString();
}

void ReplaceFile(const QString& path, const QByteArray& bytes)
{
    const QString next = path + QStringLiteral(".new");
    // A failed write returns here, before the rename, so the old file stays instead of giving way
    // to a partial one.
    ASSERT_NO_FATAL_FAILURE(WriteFile(next, bytes));
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
