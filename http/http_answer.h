#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

// What the server answers to one request, before the connection adds the
// fields every answer carries (Date, Content-Length, Connection).
struct HttpAnswer {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    // Further header fields, each a name and a value without line breaks.
    std::vector<std::pair<QByteArray, QByteArray>> fields;
};

// The reason phrase of a status this server sends.
const char* HttpReason(int status);

// A short plain-text answer with this status: its reason phrase.
HttpAnswer HttpRefusal(int status);
