/*
 * Turns input bytes into deflate symbols: strings seen before are found through hash chains over a
 * sliding window and recorded as matches, the rest as literals. Compress resets the shared state
 * and runs one of two loops, which take each position from NextPosition, search with LongestMatch
 * and record through the Tally methods. When a Tally method returns true, the loop calls
 * FlushBlock, which hands the block to CodedBlock. Failures are kept as flags in the state, and
 * Compress turns them into a status.
 */
#include "core/deflate_compressor.h"

#include <algorithm>
#include <cstring>

#include "core/deflate_state.h"

namespace vornis::zip {

using namespace deflate;

namespace {

// Word-wise compares read up to 8 bytes past a match's end.
constexpr std::size_t kWindowSlack = 16;

// Number of equal leading bytes of two 8-byte words loaded from memory.
inline unsigned EqualPrefix(std::uint64_t a, std::uint64_t b) {
  // On a little-endian machine the lowest set bit of the XOR lies in the first differing byte:
  // 0x120000 has 17 trailing zeros, and 17 >> 3 gives 2 equal bytes. Zero is handled apart because
  // __builtin_ctzll is undefined for it.
  const std::uint64_t diff = a ^ b;
  return diff == 0 ? 8u : static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
}

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

DeflateState::DeflateState()
    : window(kBufferSize + kWindowSlack, 0),
      prev(kWindowSize, 0),
      head(kHashSize, 0),
      symLength(kSymbolBufferSize, 0),
      symDistance(kSymbolBufferSize, 0),
      pending(DeflateCompressor::kOutputPiece + 1024, 0) {}

void DeflateState::Reset(int newLevel) {
  level = newLevel;
  config = kConfigTable[level];
  // Position 0 doubles as the empty mark. prev needs no clearing, since a chain reaches an entry
  // only after InsertString has written it.
  std::fill(head.begin(), head.end(), std::uint16_t{0});
  readFailed = writeFailed = internalFault = inputEnded = false;
  hash = 0;
  blockStart = 0;
  strStart = matchStart = lookahead = 0;
  matchLength = prevLength = kMinMatch - 1;
  prevMatch = 0;
  matchAvailable = false;
  bitBuffer = 0;
  bitCount = 0;
  pendingLen = 0;
  InitBlock();
}

// Slides the upper half of the buffer down once the position nears its end, then reads
// until the lookahead is large enough or the input ends.
bool DeflateState::FillWindow() {
  do {
    // From 32768 + 32506 = 65274 on, the lower half is out of reach. Positions and chain entries
    // all drop by 32768, so distances stay the same; entries from the lower half become 0, which
    // ends a chain.
    if (strStart >= kWindowSize + kMaxDistance) {
      std::memcpy(window.data(), window.data() + kWindowSize, kWindowSize);
      matchStart -= kWindowSize;
      strStart -= kWindowSize;
      blockStart -= static_cast<long>(kWindowSize);
      for (std::uint16_t& h : head) h = h >= kWindowSize ? static_cast<std::uint16_t>(h - kWindowSize) : 0;
      for (std::uint16_t& p : prev) p = p >= kWindowSize ? static_cast<std::uint16_t>(p - kWindowSize) : 0;
    }
    if (inputEnded) break;
    // Never zero: strStart is at most 65273 and lookahead at most 261 here, which leaves 2 bytes,
    // so a read of 0 can only mean the end.
    const std::size_t room = kBufferSize - lookahead - strStart;
    const long got = input->Read(window.data() + strStart + lookahead, room);
    if (got < 0) {
      readFailed = true;
      return false;
    }
    if (got == 0 || static_cast<std::size_t>(got) > room) {
      if (got != 0) internalFault = true;
      inputEnded = true;
      if (internalFault) return false;
      break;
    }
    lookahead += static_cast<unsigned>(got);
    if (lookahead >= kMinMatch) {
      hash = window[strStart];
      hash = ((hash << kHashShift) ^ window[strStart + 1]) & kHashMask;
    }
  } while (lookahead < kMinLookahead);
  return true;
}

inline bool DeflateState::BlockFull() const {
  // Ending a well-compressing block early lets the next one adapt its codes.
  if ((symbols & 0xfff) == 0 && level > 2) {
    // Every 4096 symbols the coded size is estimated at 8 bits a symbol plus distance bits. With
    // 1000 matches of 10 distance bits each that is 42768 bits or 5346 bytes, so the block ends if
    // it covers at least 10694 input bytes.
    std::uint64_t outLength = static_cast<std::uint64_t>(symbols) * 8;
    const std::uint64_t inLength = static_cast<std::uint64_t>(static_cast<long>(strStart) - blockStart);
    for (int d = 0; d < kDCodes; ++d) {
      outLength += static_cast<std::uint64_t>(dynDTree[d].freq) * (5 + kExtraDistBits[d]);
    }
    outLength >>= 3;
    if (matches < symbols / 2 && outLength < inLength / 2) return true;
  }
  return symbols == kSymbolBufferSize - 1 || matches == kSymbolBufferSize;
}

inline bool DeflateState::TallyLiteral(unsigned char c) {
  symDistance[symbols] = 0;
  symLength[symbols++] = c;
  ++dynLTree[c].freq;
  return BlockFull();
}

inline bool DeflateState::TallyMatch(unsigned distance, unsigned lengthMinus3) {
  // Returning true makes the caller run FlushBlock, which sees internalFault and stops the loop. A
  // distance that wrapped below zero is huge as unsigned and is caught too.
  if (distance == 0 || distance > kWindowSize || lengthMinus3 > kMaxMatch - kMinMatch) {
    internalFault = true;
    return true;
  }
  symDistance[symbols] = static_cast<std::uint16_t>(distance);
  symLength[symbols++] = static_cast<unsigned char>(lengthMinus3);
  ++matches;
  ++dynLTree[tables->lengthCode[lengthMinus3] + kLiterals + 1].freq;
  ++dynDTree[tables->DistCode(distance - 1)].freq;
  return BlockFull();
}

// Positions must come in order, because hash has to hold the bytes at pos and pos + 1 already. The
// old head goes into prev before pos replaces it, linking the chain from newest to oldest.
inline void DeflateState::InsertString(unsigned pos, unsigned* hashHead) {
  hash = ((hash << kHashShift) ^ window[pos + kMinMatch - 1]) & kHashMask;
  *hashHead = head[hash];
  prev[pos & kWindowMask] = static_cast<std::uint16_t>(*hashHead);
  head[hash] = static_cast<std::uint16_t>(pos);
}

// Follows the hash chain from curMatch and returns the longest match found (at least
// prevLength to be taken), leaving its position in matchStart.
unsigned DeflateState::LongestMatch(unsigned curMatch) {
  const unsigned char* const win = window.data();
  const std::uint16_t* const chainOf = prev.data();
  unsigned chain = config.chainLimit;
  const unsigned char* const scan = win + strStart;
  // Only a longer match replaces this, so without one the caller gets prevLength back, cut to
  // lookahead. In CompressGreedy it stays at the 2 set by Reset.
  unsigned bestLen = prevLength;
  unsigned bestStart = matchStart;
  const unsigned nice = std::min(config.niceLength, lookahead);
  const unsigned limit = strStart > kMaxDistance ? strStart - kMaxDistance : 0;
  // Even the smallest chainLimit, 4, leaves 1 here; 0 would wrap, as the loop decrements before it
  // tests.
  if (prevLength >= config.goodLength) chain >>= 2;
  // The last two bytes of the best match so far rule most candidates out at once.
  std::uint16_t scanEnd;
  std::memcpy(&scanEnd, scan + bestLen - 1, 2);
  std::uint16_t scanStart;
  std::memcpy(&scanStart, scan, 2);

  do {
    const unsigned char* const match = win + curMatch;
    std::uint16_t matchEnd, matchBegin;
    std::memcpy(&matchEnd, match + bestLen - 1, 2);
    std::memcpy(&matchBegin, match, 2);
    if (matchEnd != scanEnd || matchBegin != scanStart) continue;
    unsigned len = 2;
    // Starting from 2, 32 full steps of 8 end exactly at 258.
    while (len < kMaxMatch) {
      const unsigned same = EqualPrefix(Load64(scan + len), Load64(match + len));
      len += same;
      if (same < 8) break;
    }
    if (len > kMaxMatch) len = kMaxMatch;
    if (len > bestLen) {
      bestStart = curMatch;
      bestLen = len;
      if (len >= nice) break;
      std::memcpy(&scanEnd, scan + bestLen - 1, 2);
    }
  } while ((curMatch = chainOf[curMatch & kWindowMask]) > limit && --chain != 0);

  matchStart = bestStart;
  // Compares can run past the valid input into leftover bytes, so the length is cut to lookahead.
  return std::min(bestLen, lookahead);
}

// Keeps the lookahead filled and hashes the string at the current position.
DeflateState::Step DeflateState::NextPosition(unsigned* hashHead) {
  if (lookahead < kMinLookahead) {
    if (!FillWindow()) return Step::kFailed;
    if (lookahead == 0) return Step::kEnd;
  }
  if (lookahead >= kMinMatch) InsertString(strStart, hashHead);
  return Step::kGo;
}

// Holds each match back for one position and takes it only if the next search finds nothing
// longer; otherwise its first byte goes out as a literal.
bool DeflateState::CompressLazy() {
  for (;;) {
    unsigned hashHead = 0;
    const Step step = NextPosition(&hashHead);
    if (step == Step::kFailed) return false;
    if (step == Step::kEnd) break;

    prevLength = matchLength;
    prevMatch = matchStart;
    matchLength = kMinMatch - 1;
    if (hashHead != 0 && prevLength < config.lazyLimit && strStart - hashHead <= kMaxDistance) {
      matchLength = LongestMatch(hashHead);
      if (matchLength == kMinMatch && strStart - matchStart > kTooFar) matchLength = kMinMatch - 1;
    }

    if (prevLength >= kMinMatch && matchLength <= prevLength) {
      // The previous match is at least as good: take it.
      const unsigned maxInsert = strStart + lookahead - kMinMatch;
      const bool flush = TallyMatch(strStart - 1 - prevMatch, prevLength - kMinMatch);
      // The match began at strStart - 1, and both that position and strStart are hashed already.
      // For length 5 starting at 99, lookahead drops by 4, positions 101 to 103 are hashed and
      // strStart ends at 104.
      lookahead -= prevLength - 1;
      prevLength -= 2;
      do {
        if (++strStart <= maxInsert) InsertString(strStart, &hashHead);
      } while (--prevLength != 0);
      matchAvailable = false;
      matchLength = kMinMatch - 1;
      ++strStart;
      if (flush && !FlushBlock(false)) return false;
    } else if (matchAvailable) {
      const bool flush = TallyLiteral(window[strStart - 1]);
      // Must come before strStart moves on: the literal is the byte at strStart - 1, so the block
      // ends there and the current byte belongs to the next.
      if (flush && !FlushBlock(false)) return false;
      ++strStart;
      --lookahead;
    } else {
      matchAvailable = true;
      ++strStart;
      --lookahead;
    }
  }
  if (matchAvailable) {
    TallyLiteral(window[strStart - 1]);
    matchAvailable = false;
  }
  return FlushBlock(true);
}

bool DeflateState::CompressGreedy() {
  for (;;) {
    unsigned hashHead = 0;
    const Step step = NextPosition(&hashHead);
    if (step == Step::kFailed) return false;
    if (step == Step::kEnd) break;
    if (hashHead != 0 && strStart - hashHead <= kMaxDistance) matchLength = LongestMatch(hashHead);

    bool flush;
    if (matchLength >= kMinMatch) {
      flush = TallyMatch(strStart - matchStart, matchLength - kMinMatch);
      lookahead -= matchLength;
      // Short matches get every position hashed; long ones only their end.
      if (matchLength <= config.lazyLimit && lookahead >= kMinMatch) {
        // NextPosition has hashed strStart itself, so a match of 5 at 100 adds 101 to 104 and ends
        // at 105.
        --matchLength;
        do {
          ++strStart;
          InsertString(strStart, &hashHead);
        } while (--matchLength != 0);
        ++strStart;
      } else {
        strStart += matchLength;
        matchLength = 0;
        // The skipped positions broke the rolling hash, so it restarts from two bytes and
        // InsertString adds the third.
        hash = window[strStart];
        hash = ((hash << kHashShift) ^ window[strStart + 1]) & kHashMask;
      }
      matchLength = std::max(matchLength, kMinMatch - 1);
    } else {
      flush = TallyLiteral(window[strStart]);
      --lookahead;
      ++strStart;
    }
    if (flush && !FlushBlock(false)) return false;
  }
  return FlushBlock(true);
}

bool DeflateState::FlushBlock(bool last) {
  // Holds across a slide: a block from 1000 to 65274 becomes -31768 to 32506, still 64274 bytes.
  const std::size_t length = strStart - blockStart;
  // A block that began before the last slide is no longer in the window; it can only
  // be coded, not stored.
  const unsigned char* data = blockStart >= 0 ? window.data() + blockStart : nullptr;
  CodedBlock(data, length, last);
  blockStart = strStart;
  FlushPieces(last);
  return !writeFailed && !internalFault;
}

DeflateCompressor::DeflateCompressor() : state_(std::make_unique<DeflateState>()) {}
DeflateCompressor::~DeflateCompressor() = default;

DeflateCompressor::Status DeflateCompressor::Compress(DeflateInput& input, DeflateOutput& output,
                                                      int level) {
  if (level < 1 || level > 9) level = kDefaultLevel;
  DeflateState& s = *state_;
  s.Reset(level);
  s.input = &input;
  s.output = &output;
  const bool ok = level <= 3 ? s.CompressGreedy() : s.CompressLazy();
  s.input = nullptr;
  s.output = nullptr;
  if (s.readFailed) return Status::kReadFailed;
  if (s.writeFailed) return Status::kWriteFailed;
  if (s.internalFault || !ok) return Status::kInternal;
  return Status::kOk;
}

}  // namespace vornis::zip
