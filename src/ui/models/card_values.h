#pragma once

#include "repos/repo_result.h"

#include <QString>

#include <array>
#include <optional>

namespace vh {

// How the cards on screen follow a change of what they show.
struct CardsChange {
    enum class Kind {
        None,    // the cards stay as they are
        Replace, // the same cards: those from `first` to before `last` are built anew, in their places
        Set,     // `count` cards, of which the first `kept` stay as they are and the rest are placed anew
        NoMatch, // the filter lets nothing through: the one card that says so
        Clear,   // no card
    };
    Kind kind = Kind::None;
    qsizetype count = 0;
    qsizetype kept = 0;
    qsizetype first = 0;
    qsizetype last = 0;

    bool operator==(const CardsChange&) const = default;
};

// Which cards the list shows: those whose name or path holds the searched text (any case), of one state
// when one is chosen.
struct CardFilter {
    QString text;
    std::optional<RepoState> state;

    bool active() const { return !text.isEmpty() || state.has_value(); }
    bool matches(const RepoResult& res) const;
};

// How many repositories are in each state, indexed by RepoState (a place being checked is in none).
using StateCounts = std::array<qsizetype, std::size_t(RepoState::Checking)>;

// What a box is: a question (yes or no), an information or a warning.
enum class BoxKind { Question, Information, Warning };

} // namespace vh
