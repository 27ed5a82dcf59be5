#pragma once
// The kit's buffered file output. One explicit instance, owned by the kit: it is a member of the
// kit's state (kit_state.h), so the reset at every program start drops an unfinished file and
// the lent buffer along with the rest, and the programs reach it as `file_writer`. Every
// FileWriter keeps its own file, so a second one (in a test, say) never writes into the first
// one's. The caller lends the buffer and sets its size directly; with size 0 every byte goes
// straight to the file.
//
// A file is never written in place: `create` opens a new file beside the named one and `close`
// puts it in the named one's place only when every byte has reached the disk. Whatever fails,
// an existing file of that name is left exactly as it was. Only a regular file is replaced: a
// link, a directory, a named pipe, a socket or a device of that name is refused and left alone.
#include <cstdint>
#include <memory>

class FileWriter {
 public:
  FileWriter();
  ~FileWriter();
  FileWriter(FileWriter&&) noexcept;
  FileWriter& operator=(FileWriter&&) noexcept;

  uint8_t* buffer = nullptr;  // owned by the caller
  uint16_t buffer_size = 0;   // capacity of buffer in bytes; 0: unbuffered

  // 1 when the file could be started, 0 when not (see error()). An earlier file that was
  // never closed is dropped, not put in place.
  int create(const char* name);
  // 1 when the byte was taken, 0 after a failure or with no file started.
  int put_byte(uint8_t b);
  // Writes the waiting bytes and puts the file in place. 1 when the named file now holds every
  // byte put since create, 0 when not; after 0 the named file is as it was before create.
  int close();

  // The first failure since create, e.g. "cannot write kx.def: No space left on device";
  // an empty text when there was none.
  const char* error() const;

 private:
  struct File;  // the file being written and its failure, on the host's side
  std::unique_ptr<File> file_;
};

// The program's single output file: the kit's instance, kit_state.file_writer.
extern FileWriter& file_writer;

// Prints s on the host's standard error as it stands (no line end added), each line after
// the prefix the host set (set_error_prefix in runtime.h).
void err_print(const char* s);
