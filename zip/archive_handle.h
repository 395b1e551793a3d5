// The handle that every open function of the zip component returns and every other
// function takes: a small record naming what kind of object lies behind it, so a
// reader function can refuse a writer's handle and the other way round.
#pragma once

namespace vornis::zip {

enum class ArchiveKind : int {
  kReader = 1,
  kWriter = 2,
};

struct ArchiveHandleRecord {
  ArchiveKind kind;
  void* object;  // ArchiveReader for kReader; the writer's object for kWriter
};

// Null stands for no archive.
using ArchiveHandle = ArchiveHandleRecord*;

}  // namespace vornis::zip
