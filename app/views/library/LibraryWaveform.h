#pragma once

// The waveform of a library asset's cached file: the shared waveform box, drawn at 60 % while its card is not
// previewing. It loads again only when the file changes (a card whose download finishes gets its file), not
// when the card starts or stops previewing.
//
// Thread: GUI.

#include "views/library/WaveformBox.h"

namespace velmo::views::library {

class LibraryWaveform : public WaveformBox {
    Q_OBJECT

public:
    static constexpr double kDimmedOpacity = 0.6;

    explicit LibraryWaveform(QWidget* parent = nullptr) : WaveformBox(kDimmedOpacity, parent) {}

    void setFile(const std::optional<QUrl>& file) { setSource(file ? file->toString() : QString(), file); }
};

}  // namespace velmo::views::library
