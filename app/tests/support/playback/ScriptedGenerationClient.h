#pragma once

// Stands in for the generation gateway in the playback tests and the screens' tests: scripted answers on a
// later turn of the event loop, sine clips of exactly the requested musical length, every call recorded.

#include <QPointer>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "gateway/GenerationClient.h"

namespace velmo::test {

// Writes `mono` to both channels of a stereo float WAV at `sampleRate`; returns its URL.
QUrl writeMonoAsStereoFile(const QString& path, const std::vector<float>& mono, double sampleRate);

// Writes a stereo float WAV holding a sine of `frequency` for `seconds` at `sampleRate`; returns its URL.
QUrl writeSineFile(const QString& path, double frequency, double seconds, double sampleRate = 44100.0,
                   double amplitude = 0.5);

// Stands in for the gateway. Stem generations, transforms and single section edits answer with the next
// scripted result after reporting queue and run progress; a result that is a frequency makes a sine clip of
// exactly the requested musical length. Candidate streams stay open until the test delivers their updates.
// Every call is recorded with its arguments.
class ScriptedGenerationClient final : public gateway::GenerationClient {
public:
    struct Request {
        QString prompt;
        QString genre;
        model::MusicContext music;
        model::GenerationModel model;
        double promptInfluence;
        bool rewritePrompt;
        bool enhancePrompt;
    };
    struct Script {
        std::optional<double> frequency;                 // success: a sine clip of the requested length
        std::optional<gateway::RequestFailure> failure;  // or this failure
    };
    // A transform (no section) or a single section edit.
    struct EditCall {
        model::Clip clip;
        std::optional<model::Trim> section;
        model::GenerationModel model;
        QString prompt;
        QString genre;
        model::MusicContext music;
        double transformStrength;
        QString conditionStrength;
        std::optional<qint64> seed;
        bool rewritePrompt;
        bool reportsProgress;
    };
    // A variations run (no clip) or a section-variants run.
    struct StreamCall {
        bool sectionVariants = false;
        QString songID;
        std::optional<model::Clip> clip;
        model::GenerationModel model = model::GenerationModel::elevenlabs;
        QString prompt;
        QString genre;
        std::optional<model::Trim> section;
        model::MusicContext music;
        double transformStrength = 0.0;
        model::GenerationSettings settings;
        QString conditionStrength;
        qint64 count = 4;
        QPointer<gateway::VariationUpdateStream> stream;
    };
    struct StemCall {
        QString assetID;
        model::StemPart stem;
        double start;
        double end;
    };
    struct StemScript {
        std::optional<double> frequency;  // success: WAV bytes of a sine lasting `seconds`
        double seconds = 0.0;
        std::optional<gateway::RequestFailure> failure;
    };

    explicit ScriptedGenerationClient(QString folder) : folder_(std::move(folder)) {}

    void succeedWithSine(double frequency) { scripts_.push_back({frequency, std::nullopt}); }
    void failWith(gateway::RequestFailure failure) { scripts_.push_back({std::nullopt, std::move(failure)}); }
    void failNextUploadWith(gateway::RequestFailure failure) {
        uploadFailures_.push_back(std::move(failure));
    }
    void separateWithSine(double frequency, double seconds) {
        stemScripts_.push_back({frequency, seconds, {}});
    }
    void failNextSeparationWith(gateway::RequestFailure failure) {
        stemScripts_.push_back({{}, 0.0, std::move(failure)});
    }
    // Star updates answer true (success) or false (a gateway failure) in order; success when unscripted.
    void answerStars(std::initializer_list<bool> answers) {
        starAnswers_.insert(starAnswers_.end(), answers);
    }
    void setCapabilities(bool sectionEdit, bool stemSeparation) {
        sectionEdit_ = sectionEdit;
        stemSeparation_ = stemSeparation;
    }

    const std::vector<Request>& requests() const { return requests_; }
    const std::vector<QUrl>& files() const { return files_; }
    const std::vector<model::Clip>& uploads() const { return uploads_; }
    const std::vector<EditCall>& edits() const { return edits_; }
    std::vector<StreamCall>& streams() { return streams_; }
    const std::vector<StemCall>& stemCalls() const { return stemCalls_; }
    const std::vector<std::pair<QString, bool>>& starCalls() const { return starCalls_; }
    int starAnswersGiven() const { return starAnswersGiven_; }
    int stemAnswersGiven() const { return stemAnswersGiven_; }
    // Scripted answers still on their way.
    int inFlight() const { return inFlight_; }
    // "ask sectionEdit", "answer sectionEdit", "ask stemSeparation", "answer stemSeparation" as they happen.
    const std::vector<QString>& capabilityLog() const { return capabilityLog_; }

    // Drives stream `call`: delivers a slot's progress, failure or result. A result's file (a sine of the
    // run's musical length, the asset "candidate-<call>-<index>" with the final prompt "final") is deleted
    // when the stream no longer takes it, as the gateway client does; the file is returned either way.
    void deliverProgress(std::size_t call, qint64 index, gateway::GenerationProgress progress);
    void deliverFailure(std::size_t call, qint64 index, gateway::GenerationError error);
    QUrl deliverSine(std::size_t call, qint64 index, double frequency);
    void finishStream(std::size_t call);

    QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>> generateStem(
        QString prompt, QString genre, model::MusicContext music, double promptInfluence,
        model::GenerationModel model, bool rewritePrompt, bool enhancePrompt,
        gateway::ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<QString, gateway::RequestFailure>> uploadReference(
        model::Clip clip, platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>> transform(
        model::Clip clip, model::GenerationModel model, QString prompt, QString genre,
        model::MusicContext music, double transformStrength, QString conditionStrength,
        std::optional<qint64> seed, bool rewritePrompt, gateway::ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>> editSection(
        model::Clip clip, model::Trim section, model::GenerationModel model, QString prompt, QString genre,
        model::MusicContext music, double transformStrength, QString conditionStrength,
        std::optional<qint64> seed, bool rewritePrompt, gateway::ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const override;
    std::unique_ptr<gateway::VariationUpdateStream> variations(
        QString songID, QString prompt, QString genre, model::MusicContext music,
        model::GenerationSettings settings) const override;
    std::unique_ptr<gateway::VariationUpdateStream> sectionEditVariants(
        model::Clip clip, model::GenerationModel model, QString prompt, QString genre, model::Trim section,
        model::MusicContext music, double transformStrength, model::GenerationSettings settings,
        QString conditionStrength, qint64 count) const override;
    QCoro::Task<platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>> separateStem(
        QString assetID, model::StemPart stem, double start, double end,
        platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<platform::Success, gateway::RequestFailure>> setStarred(
        QString assetID, bool starred, platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<bool> supportsSectionEdit() const override;
    QCoro::Task<bool> supportsStemSeparation() const override;

private:
    // Counts an answer on its way for as long as it lives in the answering coroutine.
    struct InFlight {
        explicit InFlight(const ScriptedGenerationClient& client) : count(client.inFlight_) { ++count; }
        ~InFlight() { --count; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        int& count;
    };

    QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>> answer(
        model::MusicContext music, gateway::ProgressCallback progress) const;
    std::unique_ptr<gateway::VariationUpdateStream> openStream(StreamCall call) const;
    QUrl writeSine(double frequency, double seconds) const;

    QString folder_;
    mutable std::deque<Script> scripts_;
    mutable std::deque<gateway::RequestFailure> uploadFailures_;
    mutable std::deque<StemScript> stemScripts_;
    mutable std::deque<bool> starAnswers_;
    bool sectionEdit_ = false;
    bool stemSeparation_ = false;
    mutable std::vector<Request> requests_;
    mutable std::vector<QUrl> files_;
    mutable std::vector<model::Clip> uploads_;
    mutable std::vector<EditCall> edits_;
    mutable std::vector<StreamCall> streams_;
    mutable std::vector<StemCall> stemCalls_;
    mutable std::vector<std::pair<QString, bool>> starCalls_;
    mutable int starAnswersGiven_ = 0;
    mutable int stemAnswersGiven_ = 0;
    mutable std::vector<QString> capabilityLog_;
    mutable int inFlight_ = 0;
};

}  // namespace velmo::test
