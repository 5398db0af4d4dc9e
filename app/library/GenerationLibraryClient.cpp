#include "library/GenerationLibraryClient.h"

namespace {

class GenerationLibraryClient final : public AudioLibraryClient {
public:
    explicit GenerationLibraryClient(std::shared_ptr<const GenerationClient> client)
        : client_(std::move(client)) {}

    QCoro::Task<Expected<RemoteAssetPage, RequestFailure>> listAssets(qint64 page, qint64 pageSize,
                                                                      CancelToken cancel) const override {
        return client_->listAssets(page, pageSize, std::move(cancel));
    }
    QCoro::Task<Expected<RemoteAssetAudio, RequestFailure>> downloadAsset(QString assetID,
                                                                          CancelToken cancel) const override {
        return client_->downloadAsset(std::move(assetID), std::move(cancel));
    }
    QCoro::Task<Expected<Success, RequestFailure>> setStarred(QString assetID, bool starred,
                                                              CancelToken cancel) const override {
        return client_->setStarred(std::move(assetID), starred, std::move(cancel));
    }

private:
    std::shared_ptr<const GenerationClient> client_;
};

}  // namespace

std::shared_ptr<const AudioLibraryClient> libraryClientFor(std::shared_ptr<const GenerationClient> client) {
    return std::make_shared<GenerationLibraryClient>(std::move(client));
}
