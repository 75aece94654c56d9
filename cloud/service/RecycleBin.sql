CREATE TABLE RecycleBin (GUID TEXT, OldPath TEXT, Name TEXT, DeleteTime TEXT, Size TEXT, LastWriteTime TEXT, Type TEXT);
