#include "frontend/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace kx98 {

namespace {

std::mutex g_open_mutex;
std::vector<std::string> g_open_temps;

void remember(const std::string& temp) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  g_open_temps.push_back(temp);
}

void forget(const std::string& temp) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  g_open_temps.erase(std::remove(g_open_temps.begin(), g_open_temps.end(), temp),
                     g_open_temps.end());
}

std::string failure(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string* error) {
  discard();
  if (path.empty()) {
    *error = "cannot write the output: empty file name";
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = failure(path, EISDIR);
    return false;
  }
  std::string temp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = failure(path, errno);
    return false;
  }
  ::fchmod(fd, 0644);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = failure(path, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  path_ = path;
  temp_ = temp;
  remember(temp_);
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (file_ == nullptr) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  int err = 0;
  if (std::ferror(file_) != 0) err = errno != 0 ? errno : EIO;
  if (err == 0 && std::fflush(file_) != 0) err = errno;
  if (err == 0 && ::fsync(::fileno(file_)) != 0) err = errno;
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  if (err == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    *error = failure(path_, err);
    ::unlink(temp_.c_str());
  }
  forget(temp_);
  temp_.clear();
  return err == 0;
}

void OutputFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    forget(temp_);
    temp_.clear();
  }
}

void discard_open_outputs() {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  for (const std::string& temp : g_open_temps) ::unlink(temp.c_str());
  g_open_temps.clear();
}

}  // namespace kx98
