// Responses the browser does not show (an attachment, or neither text nor an image): the
// host's download manager may take them, else they are saved under
// $KORVANE_HOME/Downloads and recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "platform/browser/browser.h"

namespace kv::browser {

// The value of header `name` in a raw response head ("" when absent).
std::string HeaderValue(const std::string& raw_headers, const std::string& name);

// True when a response of this type and head is not displayed.
bool IsUndisplayed(const std::string& content_type, const std::string& raw_headers);

// Offers the download to the host's IDownloadManager (through `services`, may be null):
// a URL moniker on `url`, a bind context holding the browser's callback (which answers
// the bind information: the verb and the POST data), `headers` the request's extra
// headers, `redirected` the URL the response came from when it differs. S_OK: the host
// took it; anything else leaves it to the browser.
HRESULT OfferDownload(IServiceProvider* services, const std::string& url, const std::string& redirected,
                      const std::vector<uint8_t>& post_data, const std::string& headers);

// A download saved as it arrives, so its size never weighs on memory: a temporary file
// in $KORVANE_HOME/Downloads put in place at the end under the Content-Disposition file
// name or the URL's last segment (never outside the folder, never over a file there
// when it began), and recorded. A download not finished leaves no file.
class DownloadFile {
 public:
  DownloadFile(std::string url, const std::string& raw_headers);
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  // After a failed write the rest is dropped and Finish fails.
  void Write(const uint8_t* data, size_t size);
  // Puts the file in place and records it: the path, or "" when it could not be written.
  std::string Finish();

 private:
  std::string url_, path_;
  KvAtomicFile* file_ = nullptr;
};

// Records a download that failed in transfer.
void RecordFailedDownload(const std::string& url, HRESULT code);

}  // namespace kv::browser
