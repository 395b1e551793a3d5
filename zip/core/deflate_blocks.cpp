// The block coder: symbol counts, Huffman code construction (lengths limited to 15
// bits, 7 for the code-length code), the choice between stored, fixed and dynamic
// blocks, and the bit output.
#include <algorithm>
#include <cstring>

#include "core/deflate_state.h"

namespace vornis::zip {

using namespace deflate;

namespace {

constexpr int kExtraBlBits[kBlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The code-length lengths are sent in this order, with those less likely to occur towards the end,
// so that BuildBitLengthTree can cut off trailing zeros.
constexpr unsigned char kBlOrder[kBlCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kRep3To6 = 16;
constexpr int kRepZero3To10 = 17;
constexpr int kRepZero11To138 = 18;
constexpr int kStoredBlock = 0;
constexpr int kFixedBlock = 1;
constexpr int kDynamicBlock = 2;
constexpr std::size_t kMaxStored = 65535;

// Huffman codes are sent from their top bit, but SendBits fills from the lowest bit up, so codes
// are stored reversed: 110 in three bits becomes 011. The length must be at least 1.
unsigned BitReverse(unsigned code, int length) {
  unsigned result = 0;
  do {
    result |= code & 1;
    code >>= 1;
    result <<= 1;
  } while (--length > 0);
  return result >> 1;
}

// Assigns canonical codes, shorter ones first and in symbol order within a length, so a decoder
// can rebuild them from the lengths alone. Lengths 2, 1, 3, 3 give first codes 0, 10 and 110, and
// the symbols get 10, 0, 110 and 111 before reversal. blCount must match the lengths in the tree,
// with blCount[0] zero.
void GenCodes(TreeNode* tree, int maxCode, const std::uint16_t* blCount) {
  std::uint16_t nextCode[kMaxBits + 1];
  unsigned code = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    code = (code + blCount[bits - 1]) << 1;
    nextCode[bits] = static_cast<std::uint16_t>(code);
  }
  for (int n = 0; n <= maxCode; ++n) {
    const int len = tree[n].len;
    if (len == 0) continue;
    tree[n].code = static_cast<std::uint16_t>(BitReverse(nextCode[len]++, len));
  }
}


}  // namespace

deflate::StaticTables::StaticTables() {
  int length = 0;
  int code = 0;
  for (code = 0; code < kLengthCodes - 1; ++code) {
    baseLength[code] = length;
    for (int n = 0; n < (1 << kExtraLengthBits[code]); ++n) {
      lengthCode[length++] = static_cast<unsigned char>(code);
    }
  }
  // Length 258 has a code of its own rather than 284 with all extra bits set.
  lengthCode[length - 1] = static_cast<unsigned char>(code);
  baseLength[kLengthCodes - 1] = 0;
  int dist = 0;
  for (code = 0; code < 16; ++code) {
    baseDist[code] = dist;
    for (int n = 0; n < (1 << kExtraDistBits[code]); ++n) distCode[dist++] = static_cast<unsigned char>(code);
  }
  // From here on a code spans a multiple of 128 distances, so the upper half of distCode is
  // indexed by distance / 128. dist goes from 256 to 2, and entry 256 + 2 covers the zero-based
  // distances 256 to 383.
  dist >>= 7;
  for (; code < kDCodes; ++code) {
    baseDist[code] = dist << 7;
    for (int n = 0; n < (1 << (kExtraDistBits[code] - 7)); ++n) {
      distCode[256 + dist++] = static_cast<unsigned char>(code);
    }
  }
  std::uint16_t blCount[kMaxBits + 1] = {};
  int n = 0;
  for (; n <= 143; ++n) lTree[n].len = 8, ++blCount[8];
  for (; n <= 255; ++n) lTree[n].len = 9, ++blCount[9];
  for (; n <= 279; ++n) lTree[n].len = 7, ++blCount[7];
  for (; n <= 287; ++n) lTree[n].len = 8, ++blCount[8];
  // Symbols 286 and 287 do not occur in data but belong to the fixed code. Without them in the
  // counts the 9-bit codes, which start at (48 + 152) * 2 = 400, would shift.
  GenCodes(lTree, kLCodes + 1, blCount);
  for (n = 0; n < kDCodes; ++n) {
    dTree[n].len = 5;
    dTree[n].code = static_cast<std::uint16_t>(BitReverse(static_cast<unsigned>(n), 5));
  }
}


// Built on the first call, so the descriptors below can use it while globals are still being
// initialized.
const StaticTables& deflate::Tables() {
  static const StaticTables tables;
  return tables;
}

namespace {
const StaticTreeDesc kLiteralDesc = {Tables().lTree, kExtraLengthBits, kLiterals + 1, kLCodes, kMaxBits};
const StaticTreeDesc kDistanceDesc = {Tables().dTree, kExtraDistBits, 0, kDCodes, kMaxBits};
const StaticTreeDesc kBitLengthDesc = {nullptr, kExtraBlBits, 0, kBlCodes, kMaxBlBits};
}  // namespace

// Must run before the first symbol of a block is counted; CodedBlock does so for the block that
// follows. The end-of-block symbol starts at 1 because CompressBlock sends it once per block.
void DeflateState::InitBlock() {
  lDesc = {dynLTree, 0, &kLiteralDesc};
  dDesc = {dynDTree, 0, &kDistanceDesc};
  blDesc = {blTree, 0, &kBitLengthDesc};
  for (int n = 0; n < kLCodes; ++n) dynLTree[n].freq = 0;
  for (int n = 0; n < kDCodes; ++n) dynDTree[n].freq = 0;
  for (int n = 0; n < kBlCodes; ++n) blTree[n].freq = 0;
  dynLTree[kEndBlock].freq = 1;
  optLen = staticLen = 0;
  symbols = matches = 0;
}

namespace {

// On equal frequencies the shallower subtree comes first, which keeps the longest codes shorter.
inline bool Smaller(const TreeNode* tree, int n, int m, const unsigned char* depth) {
  return tree[n].freq < tree[m].freq || (tree[n].freq == tree[m].freq && depth[n] <= depth[m]);
}

// How long a run of equal code lengths may grow before it is sent, and how long it
// must be to go out as a repeat code.
void RunLimits(int curLen, int nextLen, int* maxCount, int* minCount) {
  // The limits follow the repeat codes. When the next length equals the one just sent, code 16 can
  // cover 3 to 6 of it at once; a new length must first be sent plainly, which makes that 4 to 7.
  if (nextLen == 0) *maxCount = 138, *minCount = 3;
  else if (curLen == nextLen) *maxCount = 6, *minCount = 3;
  else *maxCount = 7, *minCount = 4;
}

}  // namespace

// Sinks the node at k until neither child is smaller. Children of k sit at 2k and 2k + 1, so the
// heap starts at index 1.
void DeflateState::PqDownHeap(TreeNode* tree, int k) {
  const int v = heap[k];
  int j = k << 1;
  while (j <= heapLen) {
    if (j < heapLen && Smaller(tree, heap[j + 1], heap[j], depth)) ++j;
    if (Smaller(tree, v, heap[j], depth)) break;
    heap[k] = heap[j];
    k = j;
    j <<= 1;
  }
  heap[k] = v;
}

// Gives every leaf its code length from the tree's shape, then moves leaves up when a
// length exceeds the limit, keeping the code complete.
void DeflateState::GenBitLengths(TreeDesc* desc) {
  TreeNode* tree = desc->tree;
  const int maxCode = desc->maxCode;
  const TreeNode* stree = desc->stat->staticTree;
  const int* extra = desc->stat->extraBits;
  const int base = desc->stat->extraBase;
  const int maxLength = desc->stat->maxLength;
  int overflow = 0;

  for (int bits = 0; bits <= kMaxBits; ++bits) blCount[bits] = 0;
  tree[heap[heapMax]].len = 0;  // the root
  int h;
  for (h = heapMax + 1; h < kHeapSize; ++h) {
    const int n = heap[h];
    // BuildTree filled this part of heap from the top down while joining nodes, so walking up
    // meets a parent before its children and its length is already set.
    int bits = tree[tree[n].dad].len + 1;
    if (bits > maxLength) bits = maxLength, ++overflow;
    tree[n].len = static_cast<std::uint16_t>(bits);
    if (n > maxCode) continue;  // not a leaf
    ++blCount[bits];
    const int xbits = n >= base ? extra[n - base] : 0;
    const std::uint64_t f = tree[n].freq;
    optLen += f * static_cast<std::uint64_t>(bits + xbits);
    if (stree) staticLen += f * static_cast<std::uint64_t>(stree[n].len + xbits);
  }
  if (overflow == 0) return;

  // Clipping made the code too full. Each pass moves a shorter leaf one level down and puts a
  // clipped leaf beside it. With limit 15 and a leaf at 13, the count at 13 drops by 1, at 14
  // rises by 2 and at 15 drops by 1.
  do {
    int bits = maxLength - 1;
    while (blCount[bits] == 0) --bits;
    --blCount[bits];
    blCount[bits + 1] = static_cast<std::uint16_t>(blCount[bits + 1] + 2);
    --blCount[maxLength];
    overflow -= 2;
  } while (overflow > 0);

  // The corrected counts are dealt out from the rarest node upwards, so rare symbols get the
  // longest codes. When a length shrinks, the unsigned difference wraps, and optLen still ends up
  // right.
  for (int bits = maxLength; bits != 0; --bits) {
    int n = blCount[bits];
    while (n != 0) {
      const int m = heap[--h];
      if (m > maxCode) continue;
      if (tree[m].len != bits) {
        optLen += (static_cast<std::uint64_t>(bits) - tree[m].len) * tree[m].freq;
        tree[m].len = static_cast<std::uint16_t>(bits);
      }
      --n;
    }
  }
}

// Joins the two rarest nodes until one is left, then derives lengths and codes. The front of heap
// holds the nodes still to be joined; the part from heapMax on collects the finished ones in the
// order that GenBitLengths needs. The block's bit totals grow with each call.
void DeflateState::BuildTree(TreeDesc* desc) {
  TreeNode* tree = desc->tree;
  const TreeNode* stree = desc->stat->staticTree;
  const int elements = desc->stat->elements;
  int maxCode = -1;

  heapLen = 0;
  heapMax = kHeapSize;
  for (int n = 0; n < elements; ++n) {
    if (tree[n].freq != 0) {
      heap[++heapLen] = maxCode = n;
      depth[n] = 0;
    } else {
      tree[n].len = 0;
    }
  }
  // A code needs at least two symbols, even when fewer occur.
  while (heapLen < 2) {
    // If only symbol 5 occurs, symbol 0 joins it; if none does, 0 and 1 are used. The added symbol
    // is not sent, so its cost is taken off the totals before GenBitLengths adds it.
    const int node = heap[++heapLen] = maxCode < 2 ? ++maxCode : 0;
    tree[node].freq = 1;
    depth[node] = 0;
    --optLen;
    if (stree) staticLen -= stree[node].len;
  }
  desc->maxCode = maxCode;
  for (int n = heapLen / 2; n >= 1; --n) PqDownHeap(tree, n);

  int node = elements;
  do {
    const int n = heap[1];
    heap[1] = heap[heapLen--];
    PqDownHeap(tree, 1);
    const int m = heap[1];
    heap[--heapMax] = n;
    heap[--heapMax] = m;
    tree[node].freq = static_cast<std::uint16_t>(tree[n].freq + tree[m].freq);
    depth[node] = static_cast<unsigned char>(std::max(depth[n], depth[m]) + 1);
    tree[n].dad = tree[m].dad = static_cast<std::uint16_t>(node);
    heap[1] = node++;
    PqDownHeap(tree, 1);
  } while (heapLen >= 2);
  heap[--heapMax] = heap[1];

  GenBitLengths(desc);
  GenCodes(tree, maxCode, blCount);
}

// Counts the code-length symbols (with run-length codes 16, 17, 18) that sending the
// tree's lengths takes.
void DeflateState::ScanTree(TreeNode* tree, int maxCode) {
  int prevLen = -1;
  int nextLen = tree[0].len;
  int count = 0;
  int maxCount, minCount;
  RunLimits(-1, nextLen, &maxCount, &minCount);
  // Differs from all real lengths, so the last run ends at maxCode. SendTree reads the same guard.
  tree[maxCode + 1].len = 0xffff;  // guard
  for (int n = 0; n <= maxCode; ++n) {
    const int curLen = nextLen;
    nextLen = tree[n + 1].len;
    if (++count < maxCount && curLen == nextLen) continue;
    // Nine 5s after another length: the run is cut at 7 and counts as one plain 5 and one code 16
    // for the other six; the remaining two are too few for a repeat and count as plain 5s.
    if (count < minCount) {
      blTree[curLen].freq = static_cast<std::uint16_t>(blTree[curLen].freq + count);
    } else if (curLen != 0) {
      if (curLen != prevLen) ++blTree[curLen].freq;
      ++blTree[kRep3To6].freq;
    } else if (count <= 10) {
      ++blTree[kRepZero3To10].freq;
    } else {
      ++blTree[kRepZero11To138].freq;
    }
    count = 0;
    prevLen = curLen;
    RunLimits(curLen, nextLen, &maxCount, &minCount);
  }
}

// Must split runs exactly as ScanTree does, or it could send a symbol that was given no code.
void DeflateState::SendTree(const TreeNode* tree, int maxCode) {
  int prevLen = -1;
  int nextLen = tree[0].len;
  int count = 0;
  int maxCount, minCount;
  RunLimits(-1, nextLen, &maxCount, &minCount);
  for (int n = 0; n <= maxCode; ++n) {
    const int curLen = nextLen;
    nextLen = tree[n + 1].len;
    if (++count < maxCount && curLen == nextLen) continue;
    if (count < minCount) {
      do SendCode(curLen, blTree);
      while (--count != 0);
    } else if (curLen != 0) {
      if (curLen != prevLen) {
        SendCode(curLen, blTree);
        --count;
      }
      SendCode(kRep3To6, blTree);
      SendBits(static_cast<std::uint32_t>(count - 3), 2);
    } else if (count <= 10) {
      SendCode(kRepZero3To10, blTree);
      SendBits(static_cast<std::uint32_t>(count - 3), 3);
    } else {
      SendCode(kRepZero11To138, blTree);
      SendBits(static_cast<std::uint32_t>(count - 11), 7);
    }
    count = 0;
    prevLen = curLen;
    RunLimits(curLen, nextLen, &maxCount, &minCount);
  }
}

// Builds the code-length code and returns the index in kBlOrder of the last length
// that must be sent.
int DeflateState::BuildBitLengthTree() {
  ScanTree(dynLTree, lDesc.maxCode);
  ScanTree(dynDTree, dDesc.maxCode);
  BuildTree(&blDesc);
  int maxIndex;
  for (maxIndex = kBlCodes - 1; maxIndex >= 3; --maxIndex) {
    if (blTree[kBlOrder[maxIndex]].len != 0) break;
  }
  // The cost of what SendAllTrees writes ahead of the lengths themselves: with maxIndex 17 it is 3
  // * 18 + 14 = 68 bits.
  optLen += 3 * (static_cast<std::uint64_t>(maxIndex) + 1) + 5 + 5 + 4;
  return maxIndex;
}

void DeflateState::SendAllTrees(int lcodes, int dcodes, int blcodes) {
  SendBits(static_cast<std::uint32_t>(lcodes - 257), 5);
  SendBits(static_cast<std::uint32_t>(dcodes - 1), 5);
  SendBits(static_cast<std::uint32_t>(blcodes - 4), 4);
  for (int rank = 0; rank < blcodes; ++rank) SendBits(blTree[kBlOrder[rank]].len, 3);
  SendTree(dynLTree, lcodes - 1);
  SendTree(dynDTree, dcodes - 1);
}

// Distance 0 marks a literal; otherwise symLength holds the match length less 3. Length 10 at
// distance 300 gives lc 7 and symbol 264 without extra bits, then zero-based distance 299, which
// is code 16 with 299 - 256 = 43 as its extra bits.
void DeflateState::CompressBlock(const TreeNode* ltree, const TreeNode* dtree) {
  const StaticTables& t = Tables();
  for (unsigned i = 0; i < symbols; ++i) {
    unsigned dist = symDistance[i];
    unsigned lc = symLength[i];
    if (dist == 0) {
      SendCode(static_cast<int>(lc), ltree);
      continue;
    }
    unsigned code = t.lengthCode[lc];
    SendCode(static_cast<int>(code) + kLiterals + 1, ltree);
    if (const int extra = kExtraLengthBits[code]) {
      SendBits(lc - static_cast<unsigned>(t.baseLength[code]), extra);
    }
    --dist;
    code = t.DistCode(dist);
    SendCode(static_cast<int>(code), dtree);
    if (const int extra = kExtraDistBits[code]) {
      SendBits(dist - static_cast<unsigned>(t.baseDist[code]), extra);
    }
  }
  SendCode(kEndBlock, ltree);
}

// A stored block holds at most 65535 bytes; longer data goes out as several.
void DeflateState::StoredBlocks(const unsigned char* data, std::size_t length, bool last) {
  // The loop runs at least once, so empty data still gives one empty block. Only the final piece
  // carries the last-block bit: 100000 bytes go out as 65535 and 34465.
  do {
    const std::size_t n = std::min(length, kMaxStored);
    length -= n;
    SendBits(static_cast<std::uint32_t>((kStoredBlock << 1) + ((last && length == 0) ? 1 : 0)), 3);
    AlignToByte();
    const unsigned char lengths[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                      static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)};
    PutBytes(lengths, 4);
    PutBytes(data, n);
    data += n;
  } while (length != 0);
}

void DeflateState::CodedBlock(const unsigned char* data, std::size_t length, bool last) {
  BuildTree(&lDesc);
  BuildTree(&dDesc);
  const int maxBlIndex = BuildBitLengthTree();
  // Both totals add the 3 header bits and round up to bytes. Stored needs 4 more bytes for its
  // length fields and is ruled out when data is null. On a tie the fixed block wins over the
  // dynamic one.
  std::uint64_t optBytes = (optLen + 3 + 7) >> 3;
  const std::uint64_t staticBytes = (staticLen + 3 + 7) >> 3;
  if (staticBytes <= optBytes) optBytes = staticBytes;

  if (data && length + 4 <= optBytes) {
    StoredBlocks(data, length, last);
  } else if (staticBytes == optBytes) {
    SendBits(static_cast<std::uint32_t>((kFixedBlock << 1) + (last ? 1 : 0)), 3);
    CompressBlock(Tables().lTree, Tables().dTree);
  } else {
    SendBits(static_cast<std::uint32_t>((kDynamicBlock << 1) + (last ? 1 : 0)), 3);
    SendAllTrees(lDesc.maxCode + 1, dDesc.maxCode + 1, maxBlIndex + 1);
    CompressBlock(dynLTree, dynDTree);
  }
  InitBlock();
  if (last) AlignToByte();
}

void DeflateState::SendBits(std::uint32_t value, int length) {
  // Fewer than 32 bits are waiting on entry, so the new ones fit into 64. value must have no bits
  // set above length, as they would mix with the bits that follow.
  bitBuffer |= static_cast<std::uint64_t>(value) << bitCount;
  bitCount += length;
  if (bitCount >= 32) {
    unsigned char* out = pending.data() + pendingLen;
    out[0] = static_cast<unsigned char>(bitBuffer);
    out[1] = static_cast<unsigned char>(bitBuffer >> 8);
    out[2] = static_cast<unsigned char>(bitBuffer >> 16);
    out[3] = static_cast<unsigned char>(bitBuffer >> 24);
    pendingLen += 4;
    bitBuffer >>= 32;
    bitCount -= 32;
    if (pendingLen >= DeflateCompressor::kOutputPiece) FlushPieces(false);
  }
}

void DeflateState::AlignToByte() {
  // With 11 bits waiting two bytes go out, the second padded with five zero bits.
  while (bitCount > 0) {
    pending[pendingLen++] = static_cast<unsigned char>(bitBuffer);
    bitBuffer >>= 8;
    bitCount = bitCount > 8 ? bitCount - 8 : 0;
    if (pendingLen >= DeflateCompressor::kOutputPiece) FlushPieces(false);
  }
  bitBuffer = 0;
}

// Bypasses bitBuffer, so AlignToByte must come first or waiting bits would land after these bytes.
void DeflateState::PutBytes(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    const std::size_t room = DeflateCompressor::kOutputPiece - std::min(pendingLen, DeflateCompressor::kOutputPiece);
    const std::size_t take = std::min(n, room);
    std::memcpy(pending.data() + pendingLen, data, take);
    pendingLen += take;
    data += take;
    n -= take;
    if (pendingLen >= DeflateCompressor::kOutputPiece) FlushPieces(false);
  }
}

// Hands full pieces to the output (all pending bytes when `all`); after a refused
// write the rest is dropped.
void DeflateState::FlushPieces(bool all) {
  std::size_t done = 0;
  while (pendingLen - done >= DeflateCompressor::kOutputPiece || (all && pendingLen > done)) {
    const std::size_t n = std::min(pendingLen - done, DeflateCompressor::kOutputPiece);
    if (!writeFailed && !output->Write(pending.data() + done, n)) writeFailed = true;
    done += n;
  }
  if (done != 0) {
    // Less than a piece remains unless all was asked for; it moves to the front, where new bytes
    // are appended to it.
    std::memmove(pending.data(), pending.data() + done, pendingLen - done);
    pendingLen -= done;
  }
}

}  // namespace vornis::zip
