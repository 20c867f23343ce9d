/*
 * Builds polls and turns by hand and reads a database back as text, so a test can compare a
 * query's result with literal strings. Rows opens a connection of its own for each call, so it
 * sees what is committed in the file, not another connection's open transaction. AnsweredTurn
 * makes turns, and PollOf puts them under one poll time.
 */
#pragma once

#include "storage/sqlite_connection.h"
#include "storage/stored_poll.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The rows a query gives, each as its columns joined by "|" (NULL as "∅").
inline QStringList Rows(const QString& file, const char* sql)
{
    SqliteConnection db;
    if (auto error = db.open(file.toUtf8(), true, 2000)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    SqliteStatement query(db, sql);
    QStringList rows;
    while (query.step()) {
        QStringList columns;
        for (int column = 0; column < query.columnCount(); ++column)
            columns << (query.isNull(column) ? QStringLiteral("∅") : query.string(column));
        rows << columns.join(u'|');
    }
    // step() also ends the loop on an error, so without this check a failed query would pass for
    // one with fewer rows.
    EXPECT_FALSE(query.failed()) << query.error().message.toStdString();
    return rows;
}

// A turn of an answered two-sensor thermometer.
inline StoredTurn AnsweredTurn(qint64 at, int line, const QString& host, std::optional<double> first,
                               std::optional<double> second, const QString& name = QStringLiteral("Szerver"))
{
    StoredTurn turn;
    turn.at = at;
    turn.line = line;
    turn.host = host;
    turn.port = QStringLiteral("161");
    turn.outcome = TurnOutcome::Answered;
    turn.name = name;
    turn.model = QStringLiteral("Dravon5-2");
    turn.generation = QStringLiteral("new");
    turn.readings = {{1, false, QStringLiteral("Bent"), first}, {2, false, QStringLiteral("Kint"), second}};
    return turn;
}

inline StoredPoll PollOf(qint64 at, std::vector<StoredTurn> turns, int period = 10)
{
    return StoredPoll{at, period, std::move(turns)};
}
