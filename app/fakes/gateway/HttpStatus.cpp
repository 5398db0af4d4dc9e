/*
 * Maps a status code to fixed text through one switch, with no state and no failure path: a code
 * without a case, such as 204, takes the default branch, so the result is never empty.
 */
#include "fakes/gateway/HttpStatus.h"

namespace velmo::gateway::fake {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace velmo::gateway::fake
