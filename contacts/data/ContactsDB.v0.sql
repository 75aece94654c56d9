-- The template ContactsDB.sqlite copied for every bound user (schema
-- version 0; the library upgrades it to version 2 when it opens it).
CREATE TABLE ABPerson( ID INTEGER, First TEXT, Last TEXT, DisplayName TEXT, Email TEXT, Phone TEXT, Note TEXT,
  Sex INTEGER, Birthday TEXT, HomePage TEXT, ImageURI TEXT, ImageData TEXT );
CREATE TABLE ABgroup( ID INTEGER, Name TEXT );
CREATE TABLE ABGroupMembers( UID INTEGER, group_id INTEGER, member_id INTEGER );
CREATE TABLE ABAccount( ID INTEGER, AccountIdentifier TEXT, Flags INTEGER );
CREATE TABLE OrgnazitionAdrBook( id TEXT, parentID TEXT, personuid TEXT, email TEXT, accountemail TEXT, text TEXT );
PRAGMA user_version = 0;
