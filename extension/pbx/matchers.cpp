/*
 * Resolves two scoring functions from libraries loaded at run time and runs them one at a time.
 * LoadMatchers fills the shared g_libraries and stops at its first failure; EntryOf then picks a
 * pointer from it, and one left null makes MatcherLoaded false and Score 0. Score reads that
 * pointer before taking the lock, so the lock does not protect loading or freeing.
 */
#include "matchers.h"

#include <windows.h>

#include <mutex>

#include "library_export.h"
#include "vornis/unique_resource.h"

namespace vornis {
namespace {

using MatchFn = std::int32_t(__stdcall*)(const unsigned char* captured,
                                         const unsigned char* stored);

struct MatcherLibraries {
  UniqueModule matcher;
  MatchFn match2Fp = nullptr;
  UniqueModule secondMatcher;
  MatchFn charMatch = nullptr;
};

// Written only while the process attaches or detaches, when no worker runs.
MatcherLibraries g_libraries;
std::mutex g_scoring;

MatchFn EntryOf(Matcher matcher) {
  return matcher == Matcher::Match2Fp ? g_libraries.match2Fp : g_libraries.charMatch;
}

}  // namespace

void LoadMatchers() {
  MatcherLibraries& l = g_libraries;
  l.matcher.reset(LoadLibraryA(kMatcherLibrary));
  if (!l.matcher) return;
  l.match2Fp = LibraryExport<MatchFn>(l.matcher.get(), "Match2Fp");
  if (!l.match2Fp) return;
  l.secondMatcher.reset(LoadLibraryA(kSecondMatcherLibrary));
  if (!l.secondMatcher) return;
  l.charMatch = LibraryExport<MatchFn>(l.secondMatcher.get(), "CharMatch");
}

// Assigning a fresh value also nulls both entry pointers, so none is left pointing into a freed
// library.
void FreeMatchers() { g_libraries = MatcherLibraries{}; }

bool MatcherLoaded(Matcher matcher) { return EntryOf(matcher) != nullptr; }

std::int32_t Score(Matcher matcher, const unsigned char* captured, const unsigned char* stored) {
  const MatchFn match = EntryOf(matcher);
  if (!match) return 0;
  const std::lock_guard<std::mutex> scoring(g_scoring);
  return match(captured, stored);
}

}  // namespace vornis
