// How the genre menu searches, offers a free genre and chooses.

#include "views/track/GenreMenu.h"

#include "model/SessionEnums.h"

namespace velmo::views::track {

GenreMenu::GenreMenu(QWidget* parent)
    : kit::SearchMenu(QStringLiteral("Genre"), QStringLiteral("Search or name a genre"), parent) {}

QStringList GenreMenu::genreOptions() {
    QStringList names;
    for (const auto genre : model::allCases<model::CommonGenre>())
        names.append(model::rawValue(genre));
    return names;
}

QStringList GenreMenu::filteredGenres(const QString& query) {
    return kit::optionsMatching(genreOptions(), query);
}

namespace {

// The common genre the trimmed text names in any letter case, in that genre's own case.
std::optional<QString> namedGenre(const QString& trimmed) {
    // Only the whole name counts, so a part of a genre's name is not a match here.
    for (const auto& name : GenreMenu::genreOptions())
        if (name.toLower() == trimmed.toLower())
            return name;
    return std::nullopt;
}

}  // namespace

std::optional<QString> GenreMenu::customGenre(const QString& query) {
    const auto trimmed = query.trimmed();
    if (trimmed.isEmpty() || namedGenre(trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<QString> GenreMenu::submitSearch(const QString& query) {
    const auto trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The exact name is tried before the partial matches, otherwise a genre whose name is
    // contained in another's could lose to it. The result has the list's spelling, not the typed
    // one.
    if (const auto named = namedGenre(trimmed))
        return named;
    const auto matches = filteredGenres(query);
    // When nothing matches, the text is taken as a free genre without its outer spaces.
    return matches.isEmpty() ? trimmed : matches.first();
}

void GenreMenu::setGenre(const QString& genre) {
    // Setting the same genre again stops here, so valueChanged() runs only for a real change.
    if (genre == genre_)
        return;
    genre_ = genre;
    valueChanged();
}

QString GenreMenu::triggerText() const {
    return genre_;
}

kit::MenuListing GenreMenu::listing(const QString& query) const {
    kit::MenuListing shown;
    const auto custom = customGenre(query);
    if (custom)
        shown.rows.push_back(
            {QStringLiteral("Use \u201C") + *custom + QStringLiteral("\u201D"), *custom, false});
    const auto matches = filteredGenres(query);
    // The comparison is exact, so a free genre held by the owner marks none of these rows as
    // current.
    for (const auto& name : matches)
        shown.rows.push_back({name, name, genre_ == name});
    // The "Use" row counts as a result. The listing is reported empty only when that row is absent
    // too.
    shown.noMatches = matches.isEmpty() && !custom;
    return shown;
}

std::optional<std::optional<QString>> GenreMenu::submitted(const QString& query) const {
    const auto choice = submitSearch(query);
    if (!choice)
        return std::nullopt;
    // The outer optional says whether Return chose anything, the inner one carries the value.
    // Wrapping the choice explicitly keeps the two levels apart.
    return std::optional<QString>(*choice);
}

// Reporting leaves genre_ alone; it changes only when the owner calls setGenre(). An empty value
// names no genre and is dropped.
void GenreMenu::report(const std::optional<QString>& value) {
    if (value)
        emit genreChosen(*value);
}

}  // namespace velmo::views::track
