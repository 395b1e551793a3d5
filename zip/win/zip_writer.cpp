// The writer's public functions: handle checks, the most recent writer result, the
// three outputs and the four kinds of input over the portable writer core.
#include "zip_writer.h"

#include <memory>

#include "core/recent_result.h"
#include "vornis/unique_resource.h"
#include "win/writer_io.h"

namespace vornis::zip {

namespace {

// Creates an archive on a caller's handle, in a new file or in memory, and adds files, handles,
// memory blocks and folders to it. The create functions fill an ArchiveWriter, and Finish joins it
// and its sink to a WriterCore, which does the writing. An addition passes BeginAddition first,
// then gives the core EntryFacts and, except for a folder, an EntrySource. The archive must be
// ended before its memory is handed out or its output released. One g_recent, separate from the
// reader's, is shared by all writers.
RecentResult g_recent;

ZipResult Record(ZipResult result) { return g_recent.Record(result); }

// The object behind a writer handle. The members release in reverse order: the view
// before its mapping, the core (which only points at them) first of all.
struct ArchiveWriter {
  // Stays empty for an archive on a caller's handle, so destroying the writer does not close that
  // handle.
  UniqueHandle ownedFile;  // a file the writer created
  UniqueHandle mapping;    // a page-file block the writer made
  UniqueMappedView view;
  unsigned char* memory = nullptr;  // the memory archive, caller's or the view
  // Points to the sink that the core owns, so it is valid only while the core lives. Non-null
  // marks a memory archive; GetArchiveMemory relies on that.
  MemorySink* memorySink = nullptr;
  std::unique_ptr<WriterCore> core;
};

// *writer is set only on success. The kind test guards the cast, since a reader's handle holds an
// ArchiveReader.
ZipResult ResolveWriter(ArchiveHandle handle, ArchiveWriter** writer) {
  if (!handle) return kZrArgs;
  if (handle->kind != ArchiveKind::kWriter) return kZrZipMode;
  *writer = static_cast<ArchiveWriter*>(handle->object);
  return kZrSuccess;
}

// The last step of every successful creation. The writer must already hold whatever the sink
// points at, because ownership of it all passes to the handle here, until CloseArchiveWriter.
ArchiveHandle Finish(std::unique_ptr<ArchiveWriter> writer, std::unique_ptr<ArchiveSink> sink,
                     std::uint64_t start, const char* password) {
  writer->core = std::make_unique<WriterCore>(std::move(sink), start, password, SystemRandom);
  Record(kZrSuccess);
  return new ArchiveHandleRecord{ArchiveKind::kWriter, writer.release()};
}

ArchiveHandle OnHandle(std::unique_ptr<ArchiveWriter> writer, HANDLE file, const char* password) {
  std::uint64_t start = 0;
  // The position counts only when the handle is a disk file. One standing at byte 512 gives sink
  // and core the start 512; a pipe gives both 0, whatever position the system reported.
  const bool seekable = IsRepositionable(file, &start);
  return Finish(std::move(writer), std::make_unique<HandleArchiveSink>(file, seekable ? start : 0, seekable),
                seekable ? start : 0, password);
}

// Step one of every addition, before any input is opened.
ZipResult BeginAddition(ArchiveHandle handle, const wchar_t* name, ArchiveWriter** writer,
                        std::string* utf8Name) {
  if (const ZipResult r = ResolveWriter(handle, writer); r != kZrSuccess) return r;
  *utf8Name = name ? ToUtf8(name) : std::string();
  // Checked before the input is touched, so an ended archive or a bad name is reported ahead of a
  // missing file. A null name arrives as an empty string and is refused as one.
  return (*writer)->core->CheckAddition(*utf8Name);
}

ZipResult AddFromHandle(ArchiveWriter& writer, const std::string& name, HANDLE file, std::int64_t length) {
  EntryFacts facts;
  if (IsRepositionable(file, nullptr)) {
    if (!FactsOfFile(file, &facts)) return kZrNoFile;
    LARGE_INTEGER zero{};
    // The facts state the size of the whole file, so reading must start at its beginning. A
    // 1,000-byte file whose handle stands at byte 100 would otherwise deliver only 900 bytes.
    if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return kZrNoFile;
  } else {
    // Every negative length becomes -1, meaning unknown; 0 stays an announced size of zero.
    facts = FactsOfNow(false, length < 0 ? -1 : length);
  }
  HandleEntrySource source(file);
  return writer.core->AddEntry(name, facts, &source);
}

}  // namespace

ArchiveHandle CreateArchiveOnHandle(HANDLE file, const char* password) {
  if (!file || file == INVALID_HANDLE_VALUE) {
    Record(kZrArgs);
    return nullptr;
  }
  return OnHandle(std::make_unique<ArchiveWriter>(), file, password);
}

ArchiveHandle CreateArchiveFile(const wchar_t* fileName, const char* password) {
  // An existing file is emptied at this moment, before any entry is added. Share mode 0 keeps
  // others from opening the file while the writer holds it.
  UniqueHandle file(fileName ? CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)
                             : nullptr);
  if (!file) {
    Record(kZrNoFile);
    return nullptr;
  }
  auto writer = std::make_unique<ArchiveWriter>();
  // Taken before the move, which leaves `file` empty. The sink works with this plain handle, while
  // ownedFile keeps it open.
  const HANDLE output = file.get();
  writer->ownedFile = std::move(file);
  return OnHandle(std::move(writer), output, password);
}

ArchiveHandle CreateArchiveInMemory(void* buffer, std::uint32_t capacity, const char* password) {
  // Refused early; a page-file mapping of size 0 could not be created either.
  if (capacity == 0) {
    Record(kZrMemorySize);
    return nullptr;
  }
  auto writer = std::make_unique<ArchiveWriter>();
  writer->memory = static_cast<unsigned char*>(buffer);
  if (!buffer) {
    // INVALID_HANDLE_VALUE asks for memory backed by the page file. The high half of the size is 0
    // because capacity has only 32 bits.
    writer->mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, capacity, nullptr));
    if (writer->mapping) writer->view.reset(MapViewOfFile(writer->mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, capacity));
    // One test covers both failures, since without a mapping the view is never set.
    if (!writer->view) {
      Record(kZrNoMemory);
      return nullptr;
    }
    writer->memory = static_cast<unsigned char*>(writer->view.get());
  }
  auto sink = std::make_unique<MemorySink>(writer->memory, capacity);
  // Must be taken before the sink is moved into Finish; the move passes on ownership but leaves
  // the object at its address.
  writer->memorySink = sink.get();
  return Finish(std::move(writer), std::move(sink), 0, password);
}

ZipResult AddEntryFromFile(ArchiveHandle handle, const wchar_t* name, const wchar_t* fileName) {
  ArchiveWriter* writer = nullptr;
  std::string utf8Name;
  if (const ZipResult r = BeginAddition(handle, name, &writer, &utf8Name); r != kZrSuccess) return Record(r);
  UniqueHandle file(fileName ? CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)
                             : nullptr);
  if (!file) return Record(kZrNoFile);
  // The -1 matters only when the name opened something that cannot be repositioned; for a disk
  // file the size comes from its facts.
  return Record(AddFromHandle(*writer, utf8Name, file.get(), -1));
}

ZipResult AddEntryFromHandle(ArchiveHandle handle, const wchar_t* name, HANDLE file, std::int64_t length) {
  ArchiveWriter* writer = nullptr;
  std::string utf8Name;
  if (const ZipResult r = BeginAddition(handle, name, &writer, &utf8Name); r != kZrSuccess) return Record(r);
  // Comes after BeginAddition, so the archive's own errors take precedence over a bad input
  // handle.
  if (!file || file == INVALID_HANDLE_VALUE) return Record(kZrArgs);
  return Record(AddFromHandle(*writer, utf8Name, file, length));
}

ZipResult AddEntryFromMemory(ArchiveHandle handle, const wchar_t* name, const void* address,
                             std::uint32_t length) {
  ArchiveWriter* writer = nullptr;
  std::string utf8Name;
  if (const ZipResult r = BeginAddition(handle, name, &writer, &utf8Name); r != kZrSuccess) return Record(r);
  if (!address || length == 0) return Record(kZrArgs);
  MemoryBlockSource source(address, length);
  // The exact size is announced ahead. The source only points at the caller's block, which must
  // stay unchanged during this call.
  return Record(writer->core->AddEntry(utf8Name, FactsOfNow(false, length), &source));
}

ZipResult AddFolderEntry(ArchiveHandle handle, const wchar_t* name) {
  ArchiveWriter* writer = nullptr;
  std::string utf8Name;
  if (const ZipResult r = BeginAddition(handle, name, &writer, &utf8Name); r != kZrSuccess) return Record(r);
  // A folder has no data: its size is 0 and its source null.
  return Record(writer->core->AddEntry(utf8Name, FactsOfNow(true, 0), nullptr));
}

ZipResult GetArchiveMemory(ArchiveHandle handle, void** address, std::uint32_t* length) {
  ArchiveWriter* writer = nullptr;
  if (const ZipResult r = ResolveWriter(handle, &writer); r != kZrSuccess) {
    // Only a null handle clears the outputs; with a reader's handle they keep their values.
    if (!handle) {
      if (address) *address = nullptr;
      if (length) *length = 0;
    }
    return Record(r);
  }
  // Runs before the memory test, so even a call answered with kZrNotMemoryZip ends the archive,
  // and later additions give kZrEnded.
  const ZipResult ended = writer->core->End();
  if (!writer->memorySink) return Record(kZrNotMemoryZip);
  if (ended != kZrSuccess) return Record(ended);
  if (address) *address = writer->memory;
  // The cast loses nothing, because the sink was created with a 32-bit capacity.
  if (length) *length = static_cast<std::uint32_t>(writer->memorySink->End());
  return Record(kZrSuccess);
}

ZipResult CloseArchiveWriter(ArchiveHandle handle) {
  ArchiveWriter* writer = nullptr;
  if (const ZipResult r = ResolveWriter(handle, &writer); r != kZrSuccess) return Record(r);
  // Must precede the delete, since ending writes the central directory through the sink. The
  // writer and handle are freed even when this fails, so a failed close must not be repeated. A
  // block the writer made goes with them; a caller's buffer remains.
  const ZipResult ended = writer->core->End();
  delete writer;
  delete handle;
  return Record(ended);
}

bool IsArchiveWriter(ArchiveHandle handle) { return handle && handle->kind == ArchiveKind::kWriter; }

std::uint32_t FormatWriterResult(ZipResult code, char* buffer, std::uint32_t size) {
  code = g_recent.Resolve(code);
  // The password test follows Resolve, so a most recent result of kZrPassword gets the
  // unknown-code text just as an explicit one does.
  return CopyResultText(code == kZrPassword ? kUnknownZipResultText : ZipResultMessage(code), buffer, size);
}

}  // namespace vornis::zip
