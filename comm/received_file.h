// Internal helpers of the received files, shared by the receive frame and received_file.cpp:
// the target a transfer writes to, folder joining and the text of a DOS error. The public
// functions (transfer_open_temp, transfer_keep_file, transfer_replace_file, transfer_drop_file,
// transfer_safe_name, transfer_unique_name) are declared in comm/comm.h.
#pragma once
#include <string>

#include "comm/comm.h"

namespace comm_detail {

// The transfer's target, or the library's default (the current folder, the name "received").
ReceiveTarget& target_of(FileTransfer* transfer);
// name inside dir ("" = the current folder), with one '/' between them.
std::string in_dir(const std::string& dir, const std::string& name);
// What a negative DOS error code means, for ReceiveTarget::error.
std::string dos_error_text(int err);
// Closes the transfer's file if one is open and clears the handle.
void close_file(FileTransfer* transfer);

}  // namespace comm_detail
