// Entry points of the layout-document SDK stand-in, exported by the module
// "swsdkconvert.so" that the program loads from its own folder by name.
// Handles are opaque; lengths are in characters. The *Name and *Metadata
// readers follow one rule: with a null buffer they set *length to the text's
// length plus one (room for the NUL); with a buffer of *length characters
// they copy at most *length - 1 characters, end them with a NUL and set
// *length to the number copied.
#pragma once

#include <cstdint>

#include "platform/win/Export.h"

extern "C" {
typedef void* SWSDK_HANDLE;

MAIL_EXPORT SWSDK_HANDLE SWSDK_CreatePack(const wchar_t* packagePath);
MAIL_EXPORT void SWSDK_SetCustomMetadata(SWSDK_HANDLE pack, const char* key, const wchar_t* value, int valueLength);
MAIL_EXPORT bool SWSDK_AppendAsAttachment(SWSDK_HANDLE pack, const wchar_t* filePath);
MAIL_EXPORT void SWSDK_ClosePack(SWSDK_HANDLE pack);

MAIL_EXPORT SWSDK_HANDLE SWSDK_LoadPack(const wchar_t* packagePath);
MAIL_EXPORT bool SWSDK_GetCustomMetadata(SWSDK_HANDLE pack, const char* key, wchar_t* buffer, int* length);
MAIL_EXPORT SWSDK_HANDLE SWSDK_LoadAttachments(SWSDK_HANDLE pack);
MAIL_EXPORT int SWSDK_CountAttachments(SWSDK_HANDLE attachments);
MAIL_EXPORT SWSDK_HANDLE SWSDK_GetAttachment(SWSDK_HANDLE attachments, int index);
MAIL_EXPORT int64_t SWSDK_GetAttachmentLength(SWSDK_HANDLE attachment);
MAIL_EXPORT bool SWSDK_GetAttachmentName(SWSDK_HANDLE attachment, wchar_t* buffer, int* length);
MAIL_EXPORT void SWSDK_SaveAttachToFile(SWSDK_HANDLE attachment, const wchar_t* targetPath);
MAIL_EXPORT bool SWSDK_RemoveAttachment(SWSDK_HANDLE attachments, int index);
MAIL_EXPORT void SWSDK_CloseAttachments(SWSDK_HANDLE attachments);
}

// The entry points' types, for callers that resolve them by name.
typedef SWSDK_HANDLE (*PFN_SWSDK_CreatePack)(const wchar_t*);
typedef void (*PFN_SWSDK_SetCustomMetadata)(SWSDK_HANDLE, const char*, const wchar_t*, int);
typedef bool (*PFN_SWSDK_AppendAsAttachment)(SWSDK_HANDLE, const wchar_t*);
typedef void (*PFN_SWSDK_ClosePack)(SWSDK_HANDLE);
typedef SWSDK_HANDLE (*PFN_SWSDK_LoadPack)(const wchar_t*);
typedef bool (*PFN_SWSDK_GetCustomMetadata)(SWSDK_HANDLE, const char*, wchar_t*, int*);
typedef SWSDK_HANDLE (*PFN_SWSDK_LoadAttachments)(SWSDK_HANDLE);
typedef int (*PFN_SWSDK_CountAttachments)(SWSDK_HANDLE);
typedef SWSDK_HANDLE (*PFN_SWSDK_GetAttachment)(SWSDK_HANDLE, int);
typedef int64_t (*PFN_SWSDK_GetAttachmentLength)(SWSDK_HANDLE);
typedef bool (*PFN_SWSDK_GetAttachmentName)(SWSDK_HANDLE, wchar_t*, int*);
typedef void (*PFN_SWSDK_SaveAttachToFile)(SWSDK_HANDLE, const wchar_t*);
typedef bool (*PFN_SWSDK_RemoveAttachment)(SWSDK_HANDLE, int);
typedef void (*PFN_SWSDK_CloseAttachments)(SWSDK_HANDLE);
