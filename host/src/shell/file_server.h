// Loopback HTTP server answering local-file URLs (media elements play only http sources).
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>

namespace zel::shell {

class FileServer {
 public:
  // Listens on 127.0.0.1 at a random port. Only requests carrying this launch's random
  // token and the server's own Host are answered; `app_origin` is the one origin allowed
  // to read the answers.
  static std::unique_ptr<FileServer> start(std::string app_origin, std::string* error);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // "http://127.0.0.1:<port>" and the token that follows it in every file URL.
  const std::string& origin() const { return origin_; }
  const std::string& token() const { return token_; }

 private:
  FileServer() = default;
  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
  void answer(SoupServerMessage* msg);

  SoupServer* server_ = nullptr;
  std::string app_origin_;
  std::string origin_;
  std::string host_;  // "127.0.0.1:<port>", the only Host answered
  std::string token_;
};

// `bytes` random bytes from the system, as lowercase hex.
std::string random_hex(std::size_t bytes);

}  // namespace zel::shell
