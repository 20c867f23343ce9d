#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The head of one HTTP/1.x request, as far as serving read-only pages
// needs it: the request line, the credentials and the few header fields
// that decide whether the connection can carry another request.
struct HttpRequestHead {
    enum class State {
        Incomplete,   // more bytes are needed
        Complete,
        Refused,      // answer with refusal and close
    };

    State state = State::Incomplete;
    int refusal = 0;          // 400, 414 (request line too long), 431 (head too long) or 505
    qsizetype size = 0;       // the bytes of the head, its closing empty line included
    QByteArray method;
    QByteArray path;          // the target's path, without its query
    QByteArray query;         // what follows the path's "?", without it
    QByteArray authorization; // the Authorization field's value, if one came
    bool keepAlive = false;   // the client may send another request on the connection
    bool hasBody = false;     // a body follows, which is never read
};

// The head at the start of bytes. A head longer than maxSize is refused,
// so what waits for its end is bounded.
[[nodiscard]] HttpRequestHead ParseRequestHead(QByteArrayView bytes, qsizetype maxSize);
