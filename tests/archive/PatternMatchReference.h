// PatternMatchReference.h - the recursive definition of the mask pattern match, position by
// position: the reference the linear PatternMatch is checked against by the tests and the fuzzer.
#pragma once

#include <string>

namespace abtest {

// Whether s from position i (1-based) matches p from position j; '*' takes any run, '?' one character.
inline bool ReferenceMatch(const std::string& s, int i, const std::string& p, int j) {
  const int n = static_cast<int>(s.size());
  const int m = static_cast<int>(p.size());
  if (s.empty()) return p.empty();
  if (j == 1 && (p == "*.*" || p == "*")) return true;
  if (p.empty()) return i == n + 1;
  for (;;) {
    if (i > n && j > m) return true;
    if (j > m) return false;
    if (p[j - 1] == '*') {
      if (j == m) return true;
      for (int k = i; k <= n + 1; ++k) {
        if (ReferenceMatch(s, k, p, j + 1)) return true;
      }
      return false;
    }
    if (i <= n && (p[j - 1] == '?' || p[j - 1] == s[i - 1])) {
      ++i;
      ++j;
      continue;
    }
    return false;
  }
}

}  // namespace abtest
