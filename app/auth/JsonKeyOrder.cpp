/*
 * Recovers the order of an object's keys by scanning the JSON text once from left to right. The
 * text is parsed first as a gate, because the walker does no checking and relies on well-formed
 * input. Mutually recursive skip functions share one cursor, and a depth passed down tells whether
 * the object being crossed lies on the requested path.
 */
#include "auth/JsonKeyOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmo::auth {

namespace {

// Walks a JSON text that QJsonDocument has already accepted, so it only has to find its way, not check it.
class KeyWalker {
public:
    KeyWalker(const QByteArray& json, const QStringList& path) : text_(json), path_(path) {}

    QStringList keys() {
        skipValue(0);
        return found_;
    }

private:
    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // The string that starts at the current quote, as the parser reads it.
    QString readString() {
        const qsizetype start = at_;
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            // A backslash takes the next character with it, so the escaped quote in "a\"b" does
            // not end the string.
            at_ += text_[at_] == '\\' ? 2 : 1;
        }
        ++at_;
        // Wrapped in an array to give the parser a whole document; it decodes the escapes, so a
        // key written with them still equals its path step.
        const QByteArray literal = "[" + text_.mid(start, at_ - start) + "]";
        return QJsonDocument::fromJson(literal).array().first().toString();
    }

    // `depth` is how many steps of the path the enclosing objects have followed so far.
    void skipValue(int depth) {
        skipSpace();
        if (at_ >= text_.size()) {
            return;
        }
        const char first = text_[at_];
        if (first == '{') {
            skipObject(depth);
        } else if (first == '[') {
            ++at_;
            skipSpace();
            while (at_ < text_.size() && text_[at_] != ']') {
                // -1 means off the path: it equals no path size, so objects inside an array are
                // crossed without collecting keys.
                skipValue(-1);
                skipSpace();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                }
                skipSpace();
            }
            ++at_;
        } else if (first == '"') {
            readString();
        } else {
            while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']') {
                ++at_;
            }
        }
    }

    void skipObject(int depth) {
        // For the path {"a", "b"} the top object has depth 0, the value of "a" depth 1 and the
        // value of "b" depth 2, the path's size, so the last one's keys are collected. An empty
        // path collects the top object's own keys.
        const bool isTarget = depth == path_.size();
        ++at_;
        skipSpace();
        while (at_ < text_.size() && text_[at_] != '}') {
            const QString key = readString();
            if (isTarget) {
                found_.append(key);
            }
            skipSpace();
            ++at_;  // the colon
            const bool onPath = depth >= 0 && depth < path_.size() && path_[depth] == key;
            skipValue(onPath ? depth + 1 : -1);
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
            }
            skipSpace();
        }
        ++at_;
    }

    const QByteArray& text_;
    const QStringList& path_;
    qsizetype at_ = 0;
    QStringList found_;
};

}  // namespace

QStringList jsonKeyOrder(const QByteArray& json, const QStringList& path) {
    if (!QJsonDocument::fromJson(json).isObject()) {
        return {};
    }
    return KeyWalker(json, path).keys();
}

}  // namespace velmo::auth
