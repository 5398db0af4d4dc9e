/*
 * Turns a status number into its phrase with one stateless switch, so a status newly answered by a
 * server needs a case here or goes out with the generic word.
 */
#include "local_studio/server/HttpStatus.h"

namespace velmo::loopback {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        // 413, like 400, 401 and 431, is a result of refusalStatus, so a change there must be
        // matched here.
        case 413:
            return "Content Too Large";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace velmo::loopback
