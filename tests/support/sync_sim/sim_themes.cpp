/*
 * Turns a seed into its theme by up to three draws, each later one able to replace the result of
 * those before it.
 */
#include "support/sync_sim/sim_themes.h"

#include <iterator>
#include <string>
#include <vector>

namespace qmrx::testing::sim {

Theme choose_theme(const ScenarioOptions& options, std::mt19937_64& rng) {
  using Themes = ScenarioOptions::Themes;
  // Drawn even when a later theme wins, so `rng` stands at the same point for the steps that
  // follow.
  const auto first = static_cast<Theme>(std::uniform_int_distribution<std::size_t>(0, kFirstThemes - 1)(rng));
  if (options.themes == Themes::First) return first;
  std::mt19937_64 later(options.seed ^ 0x9e3779b97f4a7c15ULL);
  const auto roll = std::uniform_int_distribution<std::size_t>(0, kStartUpThemes - 1)(later);
  // Rolls 0 to 11 keep the first choice; 12 to 16 replace it.
  const auto start_up = roll < kFirstThemes ? first : static_cast<Theme>(roll);
  if (options.themes == Themes::StartUp) return start_up;
  const auto newest = std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(Theme::Count) - 1)(later);
  // Likewise, of 0 to 18 only 17 and 18 replace the earlier choice.
  return newest < kStartUpThemes ? start_up : static_cast<Theme>(newest);
}

std::string scenario_theme(const ScenarioOptions& options) {
  std::mt19937_64 rng(options.seed);
  return kThemeNames[static_cast<std::size_t>(choose_theme(options, rng))];
}

std::vector<std::string> theme_names() { return {std::begin(kThemeNames), std::end(kThemeNames)}; }

}  // namespace qmrx::testing::sim
