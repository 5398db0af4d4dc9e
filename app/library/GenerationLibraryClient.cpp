/*
 * Adapts the generation client to the library's client interface by forwarding listings, downloads
 * and star changes with their arguments unchanged. The adapter has no state besides the shared
 * client, and it neither retries nor translates failures. Callers receive it as a pointer to the
 * interface, so the class itself stays local.
 */
#include "library/GenerationLibraryClient.h"

namespace velmo::library {

namespace {

class GenerationLibraryClient final : public AudioLibraryClient {
public:
    explicit GenerationLibraryClient(std::shared_ptr<const gateway::GenerationClient> client)
        : client_(std::move(client)) {}

    QCoro::Task<platform::Expected<gateway::RemoteAssetPage, gateway::RequestFailure>> listAssets(
        qint64 page, qint64 pageSize, platform::CancelToken cancel) const override {
        // The inner task is returned without being awaited, so no coroutine of the adapter waits
        // on the request.
        return client_->listAssets(page, pageSize, std::move(cancel));
    }
    QCoro::Task<platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>> downloadAsset(
        QString assetID, platform::CancelToken cancel) const override {
        return client_->downloadAsset(std::move(assetID), std::move(cancel));
    }
    QCoro::Task<platform::Expected<platform::Success, gateway::RequestFailure>> setStarred(
        QString assetID, bool starred, platform::CancelToken cancel) const override {
        return client_->setStarred(std::move(assetID), starred, std::move(cancel));
    }

private:
    std::shared_ptr<const gateway::GenerationClient> client_;
};

}  // namespace

std::shared_ptr<const AudioLibraryClient> libraryClientFor(
    std::shared_ptr<const gateway::GenerationClient> client) {
    return std::make_shared<GenerationLibraryClient>(std::move(client));
}

}  // namespace velmo::library
