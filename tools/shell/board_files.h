// The board's files on the host while they are mounted (mount.h): the mount
// and the directory it serves, which this program must never open itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "mount.h"

namespace shell
{

class BoardFiles
{
public:
	// Mounts the files on `dir`. False, with the reason in `error`, when
	// they cannot be mounted there or are mounted already.
	bool mount(const std::string &dir, bool real_time, std::string *error);
	// Unmounts them, if they are mounted: the calls still open end as a
	// signal ends them.
	void unmount()
	{
		mount_.reset();
	}
	// The mount; null when there is none, or no longer one (unmounted from
	// outside).
	Mount *mounted();
	// Where they are mounted; empty when they are not.
	std::string dir() const
	{
		return mount_ ? mount_->dir() : std::string();
	}
	// Whether `path` lies on the mount. This program must not open such a
	// file itself: it would wait for its own answer.
	bool on_mount(const std::string &path) const;

private:
	std::unique_ptr<Mount> mount_;
	std::filesystem::path path_; // its directory, links followed
};

} // namespace shell
