#pragma once
// The random stream of one kind of step added after seeds were kept. Each such kind draws
// from a stream of its own, so that a seed that does not take it keeps every other step it
// was found with; a stream that is off never draws and never says yes, so a seed kept before
// the kind existed runs exactly as it did.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace qmrx::testing::sim {

class StepStream {
 public:
  // `salt` tells the kinds apart: each takes its own.
  StepStream(std::uint64_t seed, std::uint64_t salt, bool on) : rng_(seed ^ salt), on_(on) {}

  bool on() const { return on_; }
  bool chance(double p) { return on_ && std::bernoulli_distribution(p)(rng_); }
  // 0 when off.
  std::size_t pick(std::size_t n) { return on_ ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0; }
  template <class T>
  const T& pick_of(const std::vector<T>& items) {
    return items[pick(items.size())];
  }

 private:
  std::mt19937_64 rng_;
  bool on_;
};

}  // namespace qmrx::testing::sim
