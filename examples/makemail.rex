/* Writes the demo's sample *.MSG files: netmail and echomail with control lines.
   A stored message is a 190-byte header (names, subject, date, nets and nodes,
   attributes; little-endian words) followed by the text and a NUL byte. */
cr = '0d'x; soh = '01'x

call writemsg 'mail/netmail', 1, 'Joe Point', 'Demo Sysop', 'Hello from a point',,
  5020, 9999, 5020, 9999, 'Private Local',,
  soh'INTL 2:5020/9999 2:5020/9999'cr || soh'FMPT 1'cr ||,
  soh'MSGID: 2:5020/9999.1 6b3a0001'cr || soh'PID: DemoEdit 1.0'cr ||,
  'Hi Sysop,'cr || cr || 'just testing my new point setup.'cr || '--- DemoEdit'cr
call writemsg 'mail/netmail', 2, 'Ann Remote', 'Joe Point', 'Re: your question',,
  5020, 1234, 5020, 9999, 'Private InTransit',,
  soh'INTL 2:5020/9999 2:5020/1234'cr || soh'TOPT 1'cr ||,
  soh'MSGID: 2:5020/1234 00c0ffee'cr || soh'REPLY: 2:5020/9999.1 6b3a0001'cr ||,
  'Hello Joe,'cr || cr || 'the answer is 42.'cr ||,
  soh'Via 2:5020/1234 @20261221.203000.UTC+3 SomeTosser 2.0'cr
call writemsg 'mail/netmail', 3, 'Zed Far', 'Demo Sysop', 'Greetings from zone 1',,
  100, 7, 5020, 9999, 'Private',,
  soh'INTL 2:5020/9999 1:100/7'cr || soh'MSGID: 1:100/7 0badcafe'cr ||,
  'Hello across the ocean!'cr ||,
  soh'Via 1:100/7 @20261221.100000.UTC-5 FarTosser 1.1'cr ||,
  soh'Via 1:1/2 @20261221.110000.UTC-5 HubTosser 3.0'cr
call writemsg 'mail/netmail', 4, 'Ann Remote', 'Ping', 'ping',,
  5020, 1234, 5020, 9999, 'Private',,
  soh'INTL 2:5020/9999 2:5020/1234'cr || soh'MSGID: 2:5020/1234 00c0ff02'cr ||,
  'ping'cr
call writemsg 'mail/netmail', 5, 'Lucky Winner', 'Demo Sysop', 'Congratulations!!!',,
  5020, 666, 5020, 9999, 'Private',,
  soh'INTL 2:5020/9999 2:5020/666'cr || soh'MSGID: 2:5020/666 deadbeef'cr ||,
  'Dear friend, you have won a prize. Send your bank details.'cr
call writemsg 'mail/netmail', 6, 'Ann Remote', 'Nobody Here', 'Anybody there?',,
  5020, 1234, 5020, 9999, 'Private',,
  soh'INTL 2:5020/9999 2:5020/1234'cr || soh'MSGID: 2:5020/1234 00c0ff03'cr ||,
  'Is this the right node for Nobody Here?'cr || '--- DemoEdit'cr
call writemsg 'mail/netmail', 7, 'Ann Remote', 'Moved Point', 'Where are you now?',,
  5020, 1234, 5020, 9999, 'Private',,
  soh'INTL 2:5020/9999 2:5020/1234'cr || soh'TOPT 7'cr ||,
  soh'MSGID: 2:5020/1234 00c0ff04'cr || 'Hi, I heard you moved.'cr
call writemsg 'mail/echo', 1, 'Ann Remote', 'All', 'Welcome to the demo echo',,
  5020, 1234, 5020, 0, '',,
  'AREA:DEMO.ECHO'cr || soh'MSGID: 2:5020/1234 00c0ff01'cr ||,
  'This echo is for trying out REXX mail scripts.'cr || '--- DemoEdit'cr ||,
  ' * Origin: The Remote Node (2:5020/1234)'cr || 'SEEN-BY: 5020/1234 9999'cr ||,
  soh'PATH: 5020/1234'cr
exit 0

/* writemsg dir, number, from, to, subject, orignet, orignode, destnet, destnode,
   attribute names, text */
writemsg: procedure
  parse arg dir, n, from, to, subj, onet, onode, dnet, dnode, attrs, text
  bits = 0
  do i = 1 to words(attrs)
    select
      when word(attrs, i) = 'Private'   then bits = bits + 1
      when word(attrs, i) = 'InTransit' then bits = bits + 32
      when word(attrs, i) = 'Local'     then bits = bits + 256
      otherwise nop
    end
  end
  hdr = field(from, 36) || field(to, 36) || field(subj, 72),
     || field('22 Dec 26  04:00:00', 20),
     || le16(0) || le16(dnode) || le16(onode) || le16(0) || le16(onet) || le16(dnet),
     || copies('00'x, 10) || le16(bits) || le16(0)
  file = dir'/'n'.msg'
  call charout file, hdr || text || '00'x, 1
  call stream file, 'c', 'close'
  return

field: procedure
  parse arg text, width
  return left(text, width, '00'x)

le16: procedure
  return reverse(d2c(arg(1), 2))
