/*
 * Moves operation arguments into the callback parameter block and back. One table, UsesOf, turns
 * an operation code into a set of bits, and both copy directions test the same bits, so what goes
 * out for a code is what comes back for it. An argument with a new bit therefore needs a line in
 * the table, in FillParameters and in TakeArguments. Separately, the record form of the block is
 * described once by an encoded field list, which has to keep the order and sizes given in the
 * header.
 */
#include "filesvc/operations/operation_parameters.h"

#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::filesvc {

namespace {

// Which block fields an operation uses.
enum Uses : uint32_t {
  kUsesField = 1u << 0,
  kUsesFieldList = 1u << 1,
  kUsesIndex = 1u << 2,  // INDEX from args.index
  kUsesHow = 1u << 3,    // INDEX from args.how
  kUsesThread = 1u << 4, // INDEX from args.thread
  kUsesKey1 = 1u << 5,
  kUsesKey2 = 1u << 6,
  kUsesLength = 1u << 7,
  kUsesMode = 1u << 8,
  kUsesPointer = 1u << 9,
  kUsesPosition = 1u << 10,
  kUsesProperty = 1u << 11,
  kUsesRecords = 1u << 12,
  kUsesSeconds = 1u << 13,
  kUsesStartStop = 1u << 14,
  kUsesState = 1u << 15,
  kUsesText = 1u << 16,
  kUsesRestoreBuffer = 1u << 17,
  kUsesTransaction = 1u << 18,
  kUsesSaveBlob = 1u << 19,
};

// Key operations start with KEY1 already set, and the switch adds whatever else the code takes.
// SETkeykey thus ends with KEY1 and KEY2, BUILDdynfilter with KEY1, FIELDLIST and TEXT, and
// RECORDSkey, which has no case, with KEY1 alone. A code that is neither a key operation nor
// listed, such as ADD, uses no argument field.
uint32_t UsesOf(int32_t code) {
  uint32_t uses = IsKeyOperation(code) ? static_cast<uint32_t>(kUsesKey1) : 0u;
  switch (code) {
    case kOpNULL: uses |= kUsesField | kUsesLength; break;
    case kOpSETNULL: case kOpSETNONULL: uses |= kUsesField; break;
    case kOpBUILDdyn: uses |= kUsesFieldList; break;
    case kOpBUILDdynfilter: uses |= kUsesFieldList | kUsesText; break;
    case kOpSET_PROPERTY: case kOpBLOB_SET_PROP: case kOpSETPROPERTYkey:
      uses |= kUsesIndex | kUsesProperty | kUsesText;
      break;
    case kOpGET_PROPERTY: case kOpBLOB_GET_PROP: case kOpGETPROPERTYkey:
    case kOpDO_PROPERTY: case kOpDOPROPERTYkey: case kOpDOPROPERTYblob:
      uses |= kUsesIndex | kUsesProperty;
      break;
    case kOpBLOB_YIELD: case kOpBLOB_TAKE: uses |= kUsesIndex | kUsesStartStop; break;
    case kOpBLOB_SIZE: uses |= kUsesIndex; break;
    case kOpCLEAR: uses |= kUsesHow; break;
    case kOpDESTROY: uses |= kUsesThread; break;
    case kOpSETkeykey: uses |= kUsesKey2; break;
    case kOpADDfilelen: case kOpAPPENDlen: uses |= kUsesLength; break;
    case kOpGETfileptrlen: case kOpPUTfileptrlen: uses |= kUsesLength | kUsesPointer; break;
    case kOpOPEN: case kOpSHARE: uses |= kUsesMode; break;
    case kOpGETfileptr: case kOpGETkeyptr: case kOpSETfileptr: case kOpSETkeyptr:
    case kOpSETkeykeyptr: case kOpPUTfileptr:
      uses |= kUsesPointer;
      break;
    case kOpRESETfile: case kOpRESETkey: case kOpREGETfile: case kOpREGETkey:
      uses |= kUsesPosition;
      break;
    case kOpSKIP: uses |= kUsesRecords; break;
    case kOpHOLDfilesec: case kOpLOCKfilesec: uses |= kUsesSeconds; break;
    case kOpRESTORESTATE: uses |= kUsesState | kUsesRestoreBuffer; break;
    case kOpFREESTATE: uses |= kUsesState; break;
    case kOpCOPY: case kOpRENAME: case kOpSEND: case kOpSETNULLS: uses |= kUsesText; break;
    case kOpSTARTRAN: case kOpENDTRAN: uses |= kUsesTransaction; break;
    case kOpGETSTATE: uses |= kUsesSaveBlob; break;
    default: break;
  }
  return uses;
}

// Sets only type and label; the other members keep the defaults of FieldDeclaration, so a group
// has to add its size and member count itself.
FieldDeclaration FieldOf(DataType type, const char* label) {
  FieldDeclaration field;
  field.type = TypeNumber(type);
  field.label = label;
  return field;
}

// The two members must follow their group directly, since the group claims the next two fields by
// count. Its size of 8 is the 4 bytes of ADDRESS plus the 4 of LENGTH.
void AddText(std::vector<FieldDeclaration>& fields, const char* label) {
  FieldDeclaration group = FieldOf(DataType::GROUP, label);
  group.group_size = 8;
  group.member_count = 2;
  fields.push_back(group);
  fields.push_back(FieldOf(DataType::ULONG, "ADDRESS"));
  fields.push_back(FieldOf(DataType::LONG, "LENGTH"));
}

// Fields are laid out in the order they are pushed, so moving one shifts the offset of everything
// after it. The first four LONGs take 16 bytes, which puts FIELDLIST at 16 and, after its 8 bytes,
// FIELDS at 24; the last field, VIEW, starts at 122 and ends at 126, the declared block size.
std::vector<uint8_t> MakeDescriptor() {
  std::vector<FieldDeclaration> fields;
  for (const char* label : {"AHEAD", "BEHIND", "BUFFER", "FIELD"}) {
    fields.push_back(FieldOf(DataType::LONG, label));
  }
  AddText(fields, "FIELDLIST");
  fields.push_back(FieldOf(DataType::LONG, "FIELDS"));
  fields.push_back(FieldOf(DataType::ULONG, "FILE"));
  fields.push_back(FieldOf(DataType::LONG, "INDEX"));
  fields.push_back(FieldOf(DataType::ULONG, "KEY1"));
  fields.push_back(FieldOf(DataType::ULONG, "KEY2"));
  for (const char* label : {"LEN", "OPENMODE", "POINTER"}) {
    fields.push_back(FieldOf(DataType::LONG, label));
  }
  AddText(fields, "POSITION");
  AddText(fields, "PROPERTY");
  fields.push_back(FieldOf(DataType::LONG, "RECORDS"));
  fields.push_back(FieldOf(DataType::LONG, "SECONDS"));
  fields.push_back(FieldOf(DataType::ULONG, "START"));
  fields.push_back(FieldOf(DataType::LONG, "STATE"));
  fields.push_back(FieldOf(DataType::ULONG, "STOP"));
  AddText(fields, "TEXT");
  fields.push_back(FieldOf(DataType::LONG, "TIMEOUT"));
  AddText(fields, "RETURNSTR");
  fields.push_back(FieldOf(DataType::LONG, "RETURNLONG"));
  fields.push_back(FieldOf(DataType::BYTE, "RESTOREBUFFER"));
  fields.push_back(FieldOf(DataType::LONG, "TRANSACTIONOPCODE"));
  fields.push_back(FieldOf(DataType::BYTE, "SAVEBLOB"));
  fields.push_back(FieldOf(DataType::ULONG, "VIEW"));
  DescriptorResult<std::vector<uint8_t>> encoded =
      EncodeRecordDescriptor(kOperationParametersSize, fields);
  // A field list that cannot be encoded yields an empty descriptor instead of an error.
  return encoded.ok() ? encoded.value() : std::vector<uint8_t>();
}

}  // namespace

// Starts from a block whose members are all zero, empty or null and copies in only what the code
// uses. FILE is set for every code. VIEW and the two result fields keep their defaults here.
OperationParameters FillParameters(int32_t opcode, FileDeclaration& file,
                                   const OperationArguments& args) {
  const uint32_t uses = UsesOf(opcode);
  OperationParameters p;
  p.FILE = &file;
  if (uses & kUsesField) p.FIELD = args.field;
  if (uses & kUsesFieldList) p.FIELDLIST = args.fieldList;
  if (uses & kUsesIndex) p.INDEX = args.index;
  // INDEX serves three different arguments. UsesOf gives a code at most one of these three bits;
  // with two of them the later line would overwrite the earlier value.
  if (uses & kUsesHow) p.INDEX = args.how;
  if (uses & kUsesThread) p.INDEX = args.thread;
  if (uses & kUsesKey1) p.KEY1 = args.key;
  if (uses & kUsesKey2) p.KEY2 = args.secondKey;
  if (uses & kUsesLength) p.LEN = args.length;
  if (uses & kUsesMode) p.OPENMODE = args.mode;
  if (uses & kUsesPointer) p.POINTER = args.pointer;
  if (uses & kUsesPosition) p.POSITION = args.position;
  if (uses & kUsesProperty) p.PROPERTY = args.property;
  if (uses & kUsesRecords) p.RECORDS = args.records;
  if (uses & kUsesSeconds) p.SECONDS = args.seconds;
  if (uses & kUsesStartStop) {
    p.START = args.start;
    p.STOP = args.stop;
  }
  if (uses & kUsesState) p.STATE = args.stateHandle;
  if (uses & kUsesText) p.TEXT = args.text;
  if (uses & kUsesRestoreBuffer) p.RESTOREBUFFER = args.restoreBuffer;
  if (uses & kUsesTransaction) p.TRANSACTIONOPCODE = args.transactionCode;
  if (uses & kUsesSaveBlob) p.SAVEBLOB = args.saveBlobs;
  return p;
}

// The mirror of FillParameters. A callback's change reaches the arguments only in a field the code
// uses: for SKIP a new RECORDS is taken over, while a new TEXT is ignored. FILE, VIEW and the
// results are not copied back, and arguments that have no field in the block, such as blobData,
// stay as they were.
void TakeArguments(int32_t opcode, const OperationParameters& p, OperationArguments& args) {
  const uint32_t uses = UsesOf(opcode);
  if (uses & kUsesField) args.field = p.FIELD;
  if (uses & kUsesFieldList) args.fieldList = p.FIELDLIST;
  if (uses & kUsesIndex) args.index = p.INDEX;
  if (uses & kUsesHow) args.how = p.INDEX;
  if (uses & kUsesThread) args.thread = p.INDEX;
  if (uses & kUsesKey1) args.key = p.KEY1;
  if (uses & kUsesKey2) args.secondKey = p.KEY2;
  if (uses & kUsesLength) args.length = p.LEN;
  if (uses & kUsesMode) args.mode = p.OPENMODE;
  if (uses & kUsesPointer) args.pointer = p.POINTER;
  if (uses & kUsesPosition) args.position = p.POSITION;
  if (uses & kUsesProperty) args.property = p.PROPERTY;
  if (uses & kUsesRecords) args.records = p.RECORDS;
  if (uses & kUsesSeconds) args.seconds = p.SECONDS;
  if (uses & kUsesStartStop) {
    args.start = p.START;
    args.stop = p.STOP;
  }
  if (uses & kUsesState) args.stateHandle = p.STATE;
  if (uses & kUsesText) args.text = p.TEXT;
  if (uses & kUsesRestoreBuffer) args.restoreBuffer = p.RESTOREBUFFER;
  if (uses & kUsesTransaction) args.transactionCode = p.TRANSACTIONOPCODE;
  if (uses & kUsesSaveBlob) args.saveBlobs = p.SAVEBLOB;
}

std::span<const uint8_t> OperationParametersDescriptor() {
  // Built on the first call, under the language's guarantee that a local static is initialized
  // once even with several threads. The returned span points into this vector, so callers need no
  // copy of their own.
  static const std::vector<uint8_t> descriptor = MakeDescriptor();
  return descriptor;
}

}  // namespace kv::filesvc
