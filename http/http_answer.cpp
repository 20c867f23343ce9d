/*
 * Turns a status code into its fixed reason phrase, and builds the refusals whose whole body is
 * that phrase on a line of its own.
 */
#include "http/http_answer.h"

const char* HttpReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 403:
        return "Forbidden";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

HttpAnswer HttpRefusal(int status)
{
    HttpAnswer answer;
    answer.status = status;
    // For 404 the body is "Not Found" and a line feed; a status without a case above still gets a
    // body, "Error".
    answer.body = QByteArray(HttpReason(status)) + '\n';
    return answer;
}
