#pragma once

// The order in which a JSON text writes the keys of one of its objects. A parsed QJsonObject keeps its keys
// sorted, so where the service's order carries meaning (the social providers it lists, first to last) it is
// read from the text itself.
//
// Thread: any (a pure function).

#include <QByteArray>
#include <QStringList>

namespace velmo::auth {

// The keys of the object reached from the top-level object through `path` (each step a key naming an object
// inside the one before), in the order the text writes them. Empty when the text is not JSON or the path
// leads to no object.
QStringList jsonKeyOrder(const QByteArray& json, const QStringList& path);

}  // namespace velmo::auth
