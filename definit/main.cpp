// The initializer's run: lend the writer a buffer, build the defaults, write them to "kx.def"
// and say on the console how it went.
#include "definit/def_record.h"
#include "definit/definit.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

namespace definit {

namespace {

constexpr std::size_t kWorkBufferSize = 4096;

// The run's own working storage, lent to the writer for the length of the run.
uint8_t work_buffer[kWorkBufferSize];
DefRecord record;
DefImage image;

}  // namespace

void reset() {
  for (uint8_t& b : work_buffer) b = 0;
  record = DefRecord{};
  image = DefImage{};
}

int definit_main(int, char**) {
  file_writer.buffer = work_buffer;
  file_writer.buffer_size = kWorkBufferSize;
  record = default_record();
  con_print("Kelmo Filer DEF file initalize...");

  const int created = file_writer.create("kx.def");
  image = serialise_record(record);
  for (uint8_t b : image) file_writer.put_byte(b);
  const int closed = file_writer.close();

  int status = 0;
  if (created == 1 && closed == 1) {
    con_print("Completed!   Kelmo Soft Works \n");
  } else {
    // The line ends with what went wrong instead of the completion text.
    con_print(file_writer.error());
    con_print("\n");
    err_print(file_writer.error());
    err_print("\n");
    status = 1;
  }
  file_writer.buffer_size = 0;
  return status;
}

const kx98::Program program = {"definit", reset, definit_main};

}  // namespace definit
