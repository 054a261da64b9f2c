// FileHandler: saved images of the record buffer, saved file states and
// positions.
//
// An image takes consecutive identifiers: the record buffer at n, blob i at
// n + i, the null flags at n + blob count + 1. Texts are kept without their
// trailing blanks and with at least one character; restoring pads them with
// blanks again, which gives back the stored bytes of the blank-padded
// buffer. The runtime operations an image uses on the side (memo contents,
// null flags) leave the thread's error state as it was: saving or restoring
// an image is bookkeeping, not an operation whose failure a caller reads.
#include <algorithm>
#include <cstring>

#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "framework/file_handler.h"

namespace kv::framework {

namespace {

// Keeps copies of the record buffer and of the whole file state so that a caller can try something
// and go back. Images live in BUFFERS as plain texts found by identifier, and a saved state in
// SAVED holds the identifier of its own image beside the runtime's state and a position. Restoring
// a state therefore first puts the file back and then the image over the buffer. Restoring
// consumes the entry, while CopyImageBack and MatchesImage only look at it. Positions follow the
// primary key if one is declared and the file's own order otherwise.
std::string Prop(int32_t number) { return std::to_string(number); }

// "AB  " becomes "AB". For a text of blanks only, the search gives npos, npos + 1 is 0, and the
// whole text is erased before one blank is put back.
std::string Stored(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  if (text.empty()) text.push_back(' ');
  return text;
}

// Keeps the thread's error state across the side operations of an image.
class KeepErrors {
 public:
  // The push and pop are tied to a scope so that they stay paired on early returns as well.
  KeepErrors() { filesvc::PushErrors(); }
  ~KeepErrors() { filesvc::PopErrors(); }
  KeepErrors(const KeepErrors&) = delete;
  KeepErrors& operator=(const KeepErrors&) = delete;
};

}  // namespace

// Entries are only appended, so the last one has the highest identifier. With 1 to 4 stored,
// releasing 1 still makes 5 the next; an emptied list starts again at 1.
int32_t FileHandler::NextImageId() const {
  if (BUFFERS == nullptr || BUFFERS->empty()) return 1;
  return BUFFERS->back().ID + 1;
}

void FileHandler::StoreImageText(int32_t id, std::string text) {
  if (BUFFERS == nullptr) BUFFERS = std::make_unique<std::vector<SavedImage>>();
  BUFFERS->push_back({id, Stored(std::move(text))});
}

// Moves the text out and erases the entry, so a second call for the same identifier finds nothing.
std::optional<std::string> FileHandler::TakeImageText(int32_t id) {
  if (BUFFERS == nullptr) return std::nullopt;
  auto at = std::find_if(BUFFERS->begin(), BUFFERS->end(),
                         [&](const SavedImage& i) { return i.ID == id; });
  if (at == BUFFERS->end()) return std::nullopt;
  std::string text = std::move(at->BUFFER);
  BUFFERS->erase(at);
  return text;
}

const SavedImage* FileHandler::FindImage(int32_t id) const {
  if (BUFFERS == nullptr) return nullptr;
  for (const SavedImage& i : *BUFFERS) {
    if (i.ID == id) return &i;
  }
  return nullptr;
}

// An empty, unreadable or negative count is taken as no blobs.
uint32_t FileHandler::BlobCount() {
  if (FILE == nullptr) return 0;
  const std::string count = filesvc::GetProperty(*FILE, Prop(filesvc::kPropMemoCount));
  try {
    return count.empty() ? 0 : static_cast<uint32_t>(std::max(0, std::stoi(count)));
  } catch (...) {
    return 0;
  }
}

// With two blobs and an empty list, the record goes to 1, the blobs to 2 and 3, the null flags to
// 4, and 1 is returned. The next image then starts at 5.
uint16_t FileHandler::SaveImage() {
  const int32_t n = NextImageId();
  StoreImageText(n, std::string(reinterpret_cast<const char*>(BUFFER.address), BUFFER.size));
  KeepErrors keep;
  const uint32_t blobs = BlobCount();
  for (uint32_t i = 1; i <= blobs; ++i) {
    // Blob i is reached through the property index -i, both here and when it is put back.
    StoreImageText(n + static_cast<int32_t>(i),
                   filesvc::GetProperty(*FILE, Prop(filesvc::kPropMemoValue),
                                        -static_cast<int32_t>(i)));
  }
  StoreImageText(n + static_cast<int32_t>(blobs) + 1,
                 FILE != nullptr ? filesvc::GetNulls(*FILE) : std::string());
  return static_cast<uint16_t>(n);
}

// The entries are released in either case; with restore 0 they are merely dropped. The caller's
// identifier becomes 0, which makes a repeated call harmless to later images.
void FileHandler::RestoreImage(uint16_t& image, uint8_t restore) {
  if (image == 0) return;
  const int32_t n = image;
  if (std::optional<std::string> record = TakeImageText(n); record && restore != 0) {
    // The stored text has lost its trailing blanks, so the buffer is blanked first; otherwise
    // bytes of the newer record would remain behind the shorter text.
    std::memset(BUFFER.address, ' ', BUFFER.size);
    std::memcpy(BUFFER.address, record->data(), std::min<size_t>(record->size(), BUFFER.size));
  }
  KeepErrors keep;
  // The blob count must be the same as when the image was saved, because the identifier of the
  // null flags is worked out from it.
  const uint32_t blobs = BlobCount();
  for (uint32_t i = 1; i <= blobs; ++i) {
    std::optional<std::string> blob = TakeImageText(n + static_cast<int32_t>(i));
    if (blob && restore != 0) {
      filesvc::SetProperty(*FILE, Prop(filesvc::kPropMemoValue), *blob, -static_cast<int32_t>(i));
    }
  }
  std::optional<std::string> nulls = TakeImageText(n + static_cast<int32_t>(blobs) + 1);
  // A single blank is what Stored makes of an empty text, so it stands for no null flags to put
  // back.
  if (nulls && restore != 0 && FILE != nullptr && *nulls != " ") filesvc::SetNulls(*FILE, *nulls);
  image = 0;
}

// Uses FindImage rather than TakeImageText, so the entries stay and the identifier remains valid
// until RestoreImage releases it.
void FileHandler::CopyImageBack(uint16_t image) {
  if (image == 0) return;
  const SavedImage* record = FindImage(image);
  if (record == nullptr) return;
  std::memset(BUFFER.address, ' ', BUFFER.size);
  std::memcpy(BUFFER.address, record->BUFFER.data(),
              std::min<size_t>(record->BUFFER.size(), BUFFER.size));
  KeepErrors keep;
  const uint32_t blobs = BlobCount();
  for (uint32_t i = 1; i <= blobs; ++i) {
    if (const SavedImage* blob = FindImage(image + static_cast<int32_t>(i))) {
      filesvc::SetProperty(*FILE, Prop(filesvc::kPropMemoValue), blob->BUFFER,
                           -static_cast<int32_t>(i));
    }
  }
  const SavedImage* nulls = FindImage(image + static_cast<int32_t>(blobs) + 1);
  if (nulls != nullptr && FILE != nullptr && nulls->BUFFER != " ") {
    filesvc::SetNulls(*FILE, nulls->BUFFER);
  }
}

uint8_t FileHandler::MatchesImage(uint16_t& image) {
  if (Use(kUseRecord) != 0 || BLOBCHANGED != 0) return 0;
  const SavedImage* record = FindImage(image);
  if (record == nullptr) return 0;
  // The current buffer is trimmed in the same way as the image was; without that, trailing blanks
  // alone would count as a change.
  std::string now = Stored(std::string(reinterpret_cast<const char*>(BUFFER.address), BUFFER.size));
  if (now != record->BUFFER) return 0;
  KeepErrors keep;
  const uint32_t blobs = BlobCount();
  for (uint32_t i = 1; i <= blobs; ++i) {
    const SavedImage* blob = FindImage(image + static_cast<int32_t>(i));
    const std::string value = Stored(filesvc::GetProperty(
        *FILE, Prop(filesvc::kPropMemoValue), -static_cast<int32_t>(i)));
    if (blob == nullptr || blob->BUFFER != value) return 0;
  }
  return 1;
}

// --- States -------------------------------------------------------------------

uint16_t FileHandler::SaveState() {
  // Numbering starts at 1, so 0 tells the caller that nothing was saved.
  if (Use(kUseRecord) != 0) return 0;
  if (SAVED == nullptr) SAVED = std::make_unique<std::vector<SavedState>>();
  SavedState state;
  state.ID = static_cast<uint16_t>(SAVED->empty() ? 1 : SAVED->back().ID + 1);
  state.BUFFER = SaveImage();
  state.STATE = filesvc::GetState(*FILE, false);
  state.POS = CurrentPosition();
  state.AUTOINCDONE = AUTOINCDONE;
  const uint16_t id = state.ID;
  SAVED->push_back(std::move(state));
  return id;
}

void FileHandler::RestoreState(uint16_t& state, uint8_t restore) {
  if (Use(kUseRecord) != 0 || SAVED == nullptr) return;
  auto at = std::find_if(SAVED->begin(), SAVED->end(),
                         [&](const SavedState& s) { return s.ID == state; });
  if (at == SAVED->end()) return;
  // Works on a copy, because RestoreImage sets the image identifier it is given to 0.
  SavedState entry = *at;
  if (restore != 0) {
    // An alias does not use the runtime's state here: it goes to the saved position and reads the
    // record there with Next, in primary key order if there is such a key.
    if (ALIASEDFILE == nullptr) {
      filesvc::RestoreState(*FILE, entry.STATE, true);
    } else if (filesvc::KeyDeclaration* key = PrimaryKeyDeclaration()) {
      filesvc::ResetKey(*key, entry.POS);
      filesvc::Next(*FILE);
    } else {
      filesvc::ResetFile(*FILE, entry.POS);
      filesvc::Next(*FILE);
    }
  }
  // Must follow the repositioning, since a read fills the buffer; the image then brings back edits
  // that were not yet written.
  RestoreImage(entry.BUFFER, restore);
  if (restore != 0) AUTOINCDONE = entry.AUTOINCDONE;
  filesvc::FreeState(*FILE, entry.STATE);
  // The lambda reads the caller's state by reference, so state may be set to 0 only after the
  // erase.
  std::erase_if(*SAVED, [&](const SavedState& s) { return s.ID == state; });
  state = 0;
}

// --- Positions and keys -------------------------------------------------------

filesvc::KeyDeclaration* FileHandler::PrimaryKeyDeclaration() const {
  // PRIMARYKEY counts from 1 and 0 means none, so 3 selects entry 2 of the vector.
  if (PRIMARYKEY == 0 || KEYS == nullptr || PRIMARYKEY > KEYS->size()) return nullptr;
  return (*KEYS)[PRIMARYKEY - 1].KEY;
}

// Chooses key or file position by the same test as RereadByPosition and RestoreState. A position
// taken under one primary key setting must be used under the same one.
std::string FileHandler::CurrentPosition() {
  if (Use(kUseRecord) != 0) return {};
  if (filesvc::KeyDeclaration* key = PrimaryKeyDeclaration()) {
    return filesvc::PositionKey(*key).substr(0, kPositionWidth);
  }
  return filesvc::PositionFile(*FILE).substr(0, kPositionWidth);
}

// Reports nothing itself: a failed reread gives Notify and leaves the error code for the caller to
// examine.
uint8_t FileHandler::RereadByPosition(std::string_view position) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  if (filesvc::KeyDeclaration* key = PrimaryKeyDeclaration()) {
    filesvc::RegetKey(*key, position);
  } else {
    filesvc::RegetFile(*FILE, position);
  }
  return filesvc::ErrorCode() != 0 ? kLevelNotify : 0;
}

void FileHandler::SelectKey(filesvc::KeyDeclaration& key) {
  if (Use(kUseRecord) != 0 || KEYS == nullptr) return;
  for (size_t i = 0; i < KEYS->size(); ++i) {
    if ((*KEYS)[i].KEY == &key) {
      current_key_ = i;
      return;
    }
  }
  // A key that is not in the list selects the last declared one.
  if (!KEYS->empty()) current_key_ = KEYS->size() - 1;
}

// Both bounds count from 1 and are inclusive, and last may exceed the component count. With three
// components, first 2 and last 255 clear the second and third.
void FileHandler::ClearKeyFields(filesvc::KeyDeclaration& key, uint8_t first, uint8_t last,
                                 uint8_t to_end) {
  SelectKey(key);
  if (KEYS == nullptr || current_key_ >= KEYS->size()) return;
  const std::vector<KeyComponentEntry>& components = *(*KEYS)[current_key_].FIELDS;
  for (size_t i = first; i <= last && i <= components.size(); ++i) {
    if (i == 0) continue;
    const KeyComponentEntry& c = components[i - 1];
    // With to_end 0, an ascending component gets its lowest value and a descending one its
    // highest, which is where the key's order begins. With to_end 1 both are reversed, to the
    // place where it ends.
    const bool lowest = (c.ASCEND != 0 && to_end == 0) || (c.ASCEND == 0 && to_end == 1);
    c.FIELD.Clear(lowest ? filesvc::ClearValue::kLowest : filesvc::ClearValue::kHighest);
  }
}

}  // namespace kv::framework
