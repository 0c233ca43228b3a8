// The generated protocol must match what daemons on other stacks speak, field for field.
#include <gtest/gtest.h>

#include "internal/link/pb/receiver.grpc.pb.h"

namespace receiver::v1 {
namespace {

using google::protobuf::FieldDescriptor;

// Works on the descriptors compiled into the generated code, so it needs no server or channel.
TEST(Schema, FileMessagesAndServiceAsPublished) {
  const auto* file = ClientMessage::descriptor()->file();
  EXPECT_EQ(file->name(), "receiver.proto");
  EXPECT_EQ(file->package(), "receiver.v1");
  const char* order[] = {"ClientMessage",        "ServerMessage",        "AvCommand",
                         "SetFrequencyCommand",  "GetFrequencyCommand",  "AvResponse",
                         "SetFrequencyResponse", "GetFrequencyResponse", "Error"};
  // An ASSERT, since the loop below indexes by this count and must not run past the file's
  // messages. The names are compared in the order the file declares them.
  ASSERT_EQ(file->message_type_count(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(file->message_type(i)->name(), order[i]);

  ASSERT_EQ(file->service_count(), 1);
  const auto* method = file->service(0)->FindMethodByName("Connect");
  // Stops the test before the pointer is used if the method is gone. Both streaming flags below
  // must be true: each side sends a stream of messages over one call.
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(file->service(0)->full_name(), "receiver.v1.ReceiverService");
  EXPECT_TRUE(method->client_streaming());
  EXPECT_TRUE(method->server_streaming());
}

// Looks up each row's field by name and compares its number, type and oneof. A field added to a
// message but not to the table goes unnoticed, except in the two messages checked for having no
// fields at all. A new field therefore needs its own row here.
TEST(Schema, FieldsNumbersTypesAndOneofs) {
  struct Field {
    const google::protobuf::Descriptor* message;
    const char* name;
    int number;
    FieldDescriptor::Type type;
    const char* oneof;  // "" outside the payload oneof
  };
  const Field fields[] = {
      {ClientMessage::descriptor(), "request_id", 1, FieldDescriptor::TYPE_STRING, ""},
      {ClientMessage::descriptor(), "av", 10, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {ClientMessage::descriptor(), "set_frequency", 11, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {ClientMessage::descriptor(), "get_frequency", 12, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {ServerMessage::descriptor(), "request_id", 1, FieldDescriptor::TYPE_STRING, ""},
      {ServerMessage::descriptor(), "av", 10, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {ServerMessage::descriptor(), "set_frequency", 11, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {ServerMessage::descriptor(), "get_frequency", 12, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {ServerMessage::descriptor(), "error", 50, FieldDescriptor::TYPE_MESSAGE, "payload"},
      {SetFrequencyCommand::descriptor(), "frequency", 1, FieldDescriptor::TYPE_UINT32, ""},
      {AvResponse::descriptor(), "ok", 1, FieldDescriptor::TYPE_BOOL, ""},
      {AvResponse::descriptor(), "hw", 2, FieldDescriptor::TYPE_STRING, ""},
      {AvResponse::descriptor(), "sw", 3, FieldDescriptor::TYPE_STRING, ""},
      {SetFrequencyResponse::descriptor(), "ok", 1, FieldDescriptor::TYPE_BOOL, ""},
      {GetFrequencyResponse::descriptor(), "frequency", 1, FieldDescriptor::TYPE_UINT32, ""},
      {Error::descriptor(), "message", 1, FieldDescriptor::TYPE_STRING, ""},
  };
  for (const Field& want : fields) {
    // Names the row in a failure, as in "Error.message", since every row fails at the same lines.
    SCOPED_TRACE(want.message->name() + "." + want.name);
    const FieldDescriptor* field = want.message->FindFieldByName(want.name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->number(), want.number);
    EXPECT_EQ(field->type(), want.type);
    // Scalars outside a oneof must not track presence, so that zero and absent are the same. A
    // message field has presence by nature and is let through. A proto3 `optional` scalar sits in
    // a synthetic oneof, so it passes here and fails the oneof name check below.
    EXPECT_FALSE(field->has_presence() && !field->containing_oneof() &&
                 field->type() != FieldDescriptor::TYPE_MESSAGE);
    const auto* oneof = field->containing_oneof();
    EXPECT_EQ(oneof ? oneof->name() : "", want.oneof);
  }
  EXPECT_EQ(AvCommand::descriptor()->field_count(), 0);
  EXPECT_EQ(GetFrequencyCommand::descriptor()->field_count(), 0);
}

TEST(Schema, WireEncoding) {
  ClientMessage zero;
  zero.mutable_set_frequency()->set_frequency(0);
  // The tag is 11 * 8 + 2 = 0x5a, for field 11 with length-delimited content, and the length is 0
  // because a zero frequency is not written. The set-but-empty command still crosses, so the
  // receiver can tell which command it is. The explicit size 2 is needed: without it the string
  // would end at the NUL byte.
  EXPECT_EQ(zero.SerializeAsString(), std::string("\x5a\x00", 2));  // field 11, empty

  ServerMessage reply;
  reply.mutable_av()->set_hw("x");
  // Setting one member of the oneof clears the one set before, so av and its hw are gone before
  // anything is serialized.
  reply.mutable_error()->set_message("boom");
  EXPECT_FALSE(reply.has_av());  // one payload at a time
  ServerMessage decoded;
  ASSERT_TRUE(decoded.ParseFromString(reply.SerializeAsString()));
  EXPECT_EQ(decoded.payload_case(), ServerMessage::kError);

  // Parsing clears the message first, so the error decoded above does not survive, and no bytes at
  // all is a valid message with nothing set.
  ASSERT_TRUE(decoded.ParseFromString(""));
  EXPECT_EQ(decoded.payload_case(), ServerMessage::PAYLOAD_NOT_SET);
  // Reading a member that is not set gives its default instance and does not select it.
  EXPECT_EQ(decoded.get_frequency().frequency(), 0u);  // absent reads as zero
}

}  // namespace
}  // namespace receiver::v1
