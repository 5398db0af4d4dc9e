#pragma once

// One listed asset of the library as the screen shows it: the asset, its cached file once downloaded, and
// the state of its download.

#include "gateway/RemoteAsset.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo::library {

struct AudioLibraryRow {
    // As the gateway described it; only `starred` ever changes here.
    gateway::RemoteAsset asset;
    // The cached file, once downloaded.
    std::optional<QUrl> localURL;
    // A download of the asset is running.
    bool isDownloading = false;
    // The last download of the asset failed.
    bool downloadFailed = false;

    // Rows are identified by their asset.
    const QString& id() const { return asset.assetID; }

    friend bool operator==(const AudioLibraryRow&, const AudioLibraryRow&) = default;
};

}  // namespace velmo::library
