#include "platform/files/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files/regular_file.h"
#include "platform/files/whole_write.h"

namespace gax::platform {

namespace {

constexpr int kNewFileMode = 0644;

void tellWhy(std::string* whyNot, const std::string& reason) {
  if (whyNot != nullptr) *whyNot = reason;
}

std::string lastError() {
  return std::system_category().message(errno);
}

}  // namespace

bool appendDurably(const std::filesystem::path& path, std::string_view bytes, std::string* whyNot) {
  OpenedFile file = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, kNewFileMode);
  if (file.descriptor < 0) {
    tellWhy(whyNot, file.error == EINVAL ? "not a regular file"
                                         : std::system_category().message(file.error));
    return false;
  }
  bool done = writeAll(file.descriptor, bytes) && fdatasync(file.descriptor) == 0;
  if (!done) tellWhy(whyNot, lastError());
  if (::close(file.descriptor) != 0 && done) {
    tellWhy(whyNot, lastError());
    done = false;
  }
  return done;
}

}  // namespace gax::platform
