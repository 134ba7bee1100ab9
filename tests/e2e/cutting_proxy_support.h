#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace gax::e2e {

// A carrier on the loopback address between callers and a mailer that cuts every
// `cutEvery`th session (the first among them) once `cutAfterBytes` have passed, as a
// link that drops calls does. Sessions are carried one at a time.
class CuttingProxy {
 public:
  CuttingProxy(int targetPort, int cutEvery, std::size_t cutAfterBytes);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int port() const { return port_; }
  int sessions() const { return sessions_; }
  int cut() const { return cut_; }

 private:
  void run();
  void carry(int caller);

  int targetPort_;
  int cutEvery_;
  std::size_t cutAfterBytes_;
  int listener_ = -1;
  int port_ = -1;
  std::atomic<int> sessions_{0};
  std::atomic<int> cut_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace gax::e2e
