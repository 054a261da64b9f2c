/*
 * Makes the options once, on first use, so later calls return the same object with its changes.
 */
#include "textdriver/text_instance.h"

namespace kv::textdriver {

TextOptions& TextInstance::Options() {
  if (!optionsMade_) {
    options_ = DefaultTextOptions(recordLength);
    optionsMade_ = true;
  }
  return options_;
}

}  // namespace kv::textdriver
