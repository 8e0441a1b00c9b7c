#pragma once
// The requests of a run: made from the command line, or read from a
// request-list file. A list read from a file stays the decoded document and
// makes each request when it is asked for, so that a list takes little
// memory beyond its document: a binary list may name one request dictionary
// a million times, one byte each.
#include <cstddef>
#include <vector>

#include "api/request.h"
#include "plist/document.h"
#include "plist/plist.h"

namespace orvik::cli {

class RequestList {
public:
    RequestList() = default;
    RequestList(std::vector<api::Request> requests) : made_(std::move(requests)), size_(made_.size()) {}
    // An array of dictionaries whose "request" values, where present, are
    // texts and whose "parameters", where present, are dictionaries.
    static RequestList ofChecked(plist::Document list);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Made on demand for a list read from a file: the name is copied, the
    // parameters are part of the document.
    api::Request operator[](std::size_t at) const;

    // The written form: a dictionary of "parameters" (when not empty) and
    // "request" per request, each made when the writer comes to it, viewing
    // this list (which must outlive it): a list of millions of requests is
    // written without a second list of them.
    plist::MadeArray written() const;

private:
    std::vector<api::Request> made_;
    plist::Document read_;  // the list read from a file
    std::size_t size_ = 0;
};

}  // namespace orvik::cli
