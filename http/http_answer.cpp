#include "http/http_answer.h"

const char* HttpReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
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
    answer.body = QByteArray(HttpReason(status)) + '\n';
    return answer;
}
