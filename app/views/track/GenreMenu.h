#pragma once

// Picks the session genre from the common genres, or takes one the user types (see SearchMenu for how it
// looks and behaves). A query that names no genre exactly (in any letter case) is offered first as “Use …”,
// above the partial matches; Return prefers an exact genre, then the first partial match, then the text as
// typed.
//
// Thread: GUI.

#include "views/kit/SearchMenu.h"

namespace velmo::views::track {

class GenreMenu : public kit::SearchMenu {
    Q_OBJECT

public:
    explicit GenreMenu(QWidget* parent = nullptr);

    // The common genres' names in their order.
    static QStringList genreOptions();
    static QStringList filteredGenres(const QString& query);
    // The trimmed query in the case typed, unless it is empty or names a common genre.
    static std::optional<QString> customGenre(const QString& query);
    // What Return chooses for a query; none leaves the popover open.
    static std::optional<QString> submitSearch(const QString& query);

    // The genre the owner holds now (a common genre's name or free text), shown unchanged.
    void setGenre(const QString& genre);
    QString genre() const { return genre_; }

signals:
    // The user chose a genre; sent even when it equals the current one.
    void genreChosen(const QString& genre);

protected:
    QString triggerText() const override;
    kit::MenuListing listing(const QString& query) const override;
    std::optional<std::optional<QString>> submitted(const QString& query) const override;
    void report(const std::optional<QString>& value) override;

private:
    QString genre_;
};

}  // namespace velmo::views::track
