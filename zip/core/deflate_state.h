// Working state of the compressor, shared by its two halves: the match finder
// (deflate_compressor.cpp) and the block coder (deflate_blocks.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/deflate_compressor.h"

namespace vornis::zip {

namespace deflate {

inline constexpr unsigned kWindowSize = 32768;  // how far back a match may reach
inline constexpr unsigned kWindowMask = kWindowSize - 1;
inline constexpr unsigned kBufferSize = 2 * kWindowSize;
inline constexpr unsigned kHashBits = 15;
inline constexpr unsigned kHashSize = 1u << kHashBits;
inline constexpr unsigned kHashMask = kHashSize - 1;
inline constexpr unsigned kHashShift = 5;  // three bytes shift out of the 15-bit hash
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 258;
inline constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;
inline constexpr unsigned kMaxDistance = kWindowSize - kMinLookahead;
inline constexpr unsigned kTooFar = 4096;  // a 3-byte match further back costs more than it saves

inline constexpr int kLiterals = 256;
inline constexpr int kEndBlock = 256;
inline constexpr int kLengthCodes = 29;
inline constexpr int kLCodes = kLiterals + 1 + kLengthCodes;
inline constexpr int kDCodes = 30;
inline constexpr int kBlCodes = 19;
inline constexpr int kHeapSize = 2 * kLCodes + 1;
inline constexpr int kMaxBits = 15;
inline constexpr int kMaxBlBits = 7;
inline constexpr unsigned kSymbolBufferSize = 0x8000;

struct TreeNode {
  std::uint16_t freq = 0;
  std::uint16_t code = 0;
  std::uint16_t dad = 0;
  std::uint16_t len = 0;
};

inline constexpr int kExtraLengthBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr int kExtraDistBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed codes and the maps from lengths and distances to their codes.
struct StaticTables {
  TreeNode lTree[kLCodes + 2];
  TreeNode dTree[kDCodes];
  unsigned char distCode[512];
  unsigned char lengthCode[kMaxMatch - kMinMatch + 1];
  int baseLength[kLengthCodes];
  int baseDist[kDCodes];

  StaticTables();
  unsigned DistCode(unsigned dist) const { return dist < 256 ? distCode[dist] : distCode[256 + (dist >> 7)]; }
};

// Made once, on first use.
const StaticTables& Tables();

struct Config {
  unsigned goodLength;  // above this, search the chain a quarter as deep
  unsigned lazyLimit;   // no lazy search once the previous match is this long
  unsigned niceLength;  // stop searching at a match this long
  unsigned chainLimit;
};

// By level; row 0 is never used for compression (it would be storing only).
inline constexpr Config kConfigTable[10] = {
    {0, 0, 0, 0},       {4, 4, 8, 4},        {4, 5, 16, 8},       {4, 6, 32, 32},
    {4, 4, 16, 16},     {8, 16, 32, 32},     {8, 16, 128, 128},   {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

struct StaticTreeDesc {
  const TreeNode* staticTree;  // null for the bit-length tree
  const int* extraBits;
  int extraBase;
  int elements;
  int maxLength;
};

struct TreeDesc {
  TreeNode* tree;
  int maxCode;
  const StaticTreeDesc* stat;
};

}  // namespace deflate

struct DeflateState {
  DeflateState();

  // Ready for a new stream.
  void Reset(int level);

  // Match finder.
  bool FillWindow();
  unsigned LongestMatch(unsigned curMatch);
  void InsertString(unsigned pos, unsigned* hashHead);
  enum class Step { kGo, kEnd, kFailed };
  Step NextPosition(unsigned* hashHead);
  bool CompressLazy();
  bool CompressGreedy();
  bool FlushBlock(bool last);

  // Symbols of the current block; each returns true when the block must end.
  bool TallyLiteral(unsigned char c);
  bool TallyMatch(unsigned distance, unsigned lengthMinus3);
  bool BlockFull() const;

  // Block coder.
  void InitBlock();
  void BuildTree(deflate::TreeDesc* desc);
  void GenBitLengths(deflate::TreeDesc* desc);
  void PqDownHeap(deflate::TreeNode* tree, int k);
  void ScanTree(deflate::TreeNode* tree, int maxCode);
  void SendTree(const deflate::TreeNode* tree, int maxCode);
  int BuildBitLengthTree();
  void SendAllTrees(int lcodes, int dcodes, int blcodes);
  void CompressBlock(const deflate::TreeNode* ltree, const deflate::TreeNode* dtree);
  void StoredBlocks(const unsigned char* data, std::size_t length, bool last);
  void CodedBlock(const unsigned char* data, std::size_t length, bool last);

  // Bit and byte output.
  void SendBits(std::uint32_t value, int length);
  void SendCode(int c, const deflate::TreeNode* tree) { SendBits(tree[c].code, tree[c].len); }
  void AlignToByte();
  void PutBytes(const unsigned char* data, std::size_t n);
  void FlushPieces(bool all);

  DeflateInput* input = nullptr;
  DeflateOutput* output = nullptr;
  bool readFailed = false;
  bool writeFailed = false;
  bool internalFault = false;
  bool inputEnded = false;
  int level = DeflateCompressor::kDefaultLevel;
  deflate::Config config{};
  const deflate::StaticTables* tables = &deflate::Tables();

  std::vector<unsigned char> window;  // kBufferSize plus slack for word-wise compares
  std::vector<std::uint16_t> prev;
  std::vector<std::uint16_t> head;
  unsigned hash = 0;
  long blockStart = 0;
  unsigned strStart = 0;
  unsigned matchStart = 0;
  unsigned lookahead = 0;
  unsigned matchLength = 0;
  unsigned prevLength = 0;
  unsigned prevMatch = 0;
  bool matchAvailable = false;

  deflate::TreeNode dynLTree[deflate::kHeapSize];
  deflate::TreeNode dynDTree[2 * deflate::kDCodes + 1];
  deflate::TreeNode blTree[2 * deflate::kBlCodes + 1];
  deflate::TreeDesc lDesc{}, dDesc{}, blDesc{};
  std::uint16_t blCount[deflate::kMaxBits + 1] = {};
  int heap[2 * deflate::kLCodes + 1] = {};
  int heapLen = 0;
  int heapMax = 0;
  unsigned char depth[2 * deflate::kLCodes + 1] = {};

  std::vector<unsigned char> symLength;     // literal, or match length - 3
  std::vector<std::uint16_t> symDistance;   // 0 for a literal
  unsigned symbols = 0;
  unsigned matches = 0;
  std::uint64_t optLen = 0;     // bits of the block with dynamic codes
  std::uint64_t staticLen = 0;  // with fixed codes

  std::uint64_t bitBuffer = 0;
  int bitCount = 0;
  std::vector<unsigned char> pending;
  std::size_t pendingLen = 0;
};

}  // namespace vornis::zip
