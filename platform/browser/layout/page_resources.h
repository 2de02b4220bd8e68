// The style sheets and images a page's layout asks for: loaded through the browser's
// loader (http and https through the internet layer, with its cookies and cache), images
// decoded with gdk-pixbuf (GIF, JPEG, PNG, BMP, ICO; an animation's first frame).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/layout/layout.h"
#include "platform/browser/load/loader.h"

namespace kv::browser {

class PageResources final : public LayoutResources {
 public:
  // `changed` runs when a load ended, with the picture's address when it was a picture
  // (null for a sheet); `settled` when the last pending load ended.
  PageResources(std::function<void(const std::string* picture)> changed, std::function<void()> settled);
  ~PageResources() override;
  PageResources(const PageResources&) = delete;
  PageResources& operator=(const PageResources&) = delete;

  // What loads carry: the page's address as referer and the user agent. Images are
  // not loaded while `images` is false (the host's download control).
  void Configure(const std::string& referer, const std::string& user_agent, bool images);
  const std::string* SheetAt(const std::string& url) override;
  const Picture* PictureAt(const std::string& url) override;
  // Whether the sheet at `url` is still loading (its load started here when not yet).
  bool SheetLoading(const std::string& url);
  bool Pending() const { return pending_ > 0; }
  // Starts the loads the page below `root` (at `base_url`) names without a layout: linked
  // and imported style sheets, <img> and background attributes, url()s of style sheets,
  // style blocks and style attributes (the sheets' once they arrived).
  void Discover(const Node* root, const std::string& base_url);
  // Stops every load; nothing is reported afterwards.
  void CancelAll();

 private:
  struct Entry;
  Entry* Find(const std::string& url, bool sheet);
  void Ended(Entry* e);

  std::map<std::string, std::unique_ptr<Entry>> sheets_;
  std::map<std::string, std::unique_ptr<Entry>> pictures_;
  std::function<void(const std::string* picture)> changed_;
  std::function<void()> settled_;
  std::string referer_;
  std::string user_agent_;
  bool images_ = true;
  int pending_ = 0;
};

}  // namespace kv::browser
