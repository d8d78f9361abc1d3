#include "platform/instance.h"

#include "base/data_lock.h"
#include "base/environment.h"
#include "base/log.h"
#include "platform/show_channel.h"

namespace quotray {

// One channel name per data folder, so copies for other folders run freely.
std::string show_channel_name(const std::filesystem::path& data_dir) { return data_folder_id(data_dir); }

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& data_dir,
                                                        const std::function<void()>& on_show_request) {
  const std::string name = show_channel_name(data_dir);
  DataFolderLock taken = lock_data_folder(data_dir);
  if (!taken.failure.empty()) {
    throw StartupError("데이터 폴더를 잠글 수 없습니다: " + path_text(data_dir) + "\n" + taken.failure);
  }
  if (taken.held_elsewhere) {
    // Another copy runs: ask it to show its window. If it cannot be reached
    // (it has no channel, or is stuck), this start still ends, two copies
    // would overwrite each other's configuration, but it says so: ending
    // quietly would look as if nothing had happened at all.
    if (ShowChannel::request(name)) return nullptr;
    throw StartupError(
        "Quotray가 이 데이터 폴더로 이미 실행 중이지만 창을 띄우라는 요청을 전할 수 없습니다: " +
        path_text(data_dir) + "\n실행 중인 Quotray를 트레이 아이콘에서 여세요.");
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_ = std::move(taken.lock);
  std::string why;
  self->channel_ = ShowChannel::listen(name, on_show_request, &why);
  // The copy runs on; later starts for this folder will say that they
  // cannot reach it.
  if (!self->channel_) log::error("APP: show requests cannot be heard: " + why);
  return self;
}

SingleInstance::~SingleInstance() = default;

}  // namespace quotray
