/* A small mail processor: the rules a sysop might run after each mail session. */
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla 'vorlA.cfg'

/* The arcmail that arrived in the inbound: its packets come out, the archive goes. */
call Unpack 'INBOUND'
say 'Unpacked the inbound:' (stream('mail/inbound/DEMO0001.PKT', 'c', 'query exists') <> '')

say 'Processing NETMAIL ('Scan('NETMAIL') 'messages)'
do while ReadMsg() = 1
  who = GetFrom() '->' GetTo()
  select
    when Select('~SPAM') then do          /* a text line holds a SPAM phrase */
      call Kill
      say '  killed spam:       ' who
    end
    when SelectTo('@NAME Ping') then do
      call CreateMail 'NETMAIL', '@%%FROM%% %%FROMNAME%%', '-f @%%SYSTEM%% Ping Robot',,
        '-s @pong', '-h pong'
      call Kill
      say '  answered a ping:   ' who
    end
    when SelectTo('OURNODE') then do      /* the node itself, point 0 */
      if SelectTo('KNOWNUSERS') then say '  for us:            ' who
      else do
        call Bounce '-l @There is nobody of that name at this node.'
        say '  bounced:           ' who
      end
    end
    when SelectTo('OURPOINTS') then do    /* one of our points */
      call ChangeTo 'MOVED'
      changed = SetAttribute('@attribute InTransit !Local')
      say '  routed point mail: ' who '(now to' GetTo()')'
      call Move 'ARCHIVE'
    end
    otherwise say '  left alone:        ' who
  end
end
call Scan

say 'Copying ECHO.DEMO to ECHO.COPY, ECHO.SQUISH and ECHO.JAM ('Scan('ECHO.DEMO') 'messages)'
do while ReadMsg() = 1
  call CopyArea 'ECHO.COPY'
  call CopyArea 'ECHO.SQUISH'
  call CopyArea 'ECHO.JAM'
  say '  copied:            ' GetEchoName() ':' GetSubject()
end
call Scan
do a = 1 to 2
  base = word('ECHO.SQUISH ECHO.JAM', a)
  say base 'now holds' Scan(base) 'messages:'
  do while ReadMsg() = 1
    say '  ' GetFrom() '->' GetTo() ':' GetSubject()
  end
end
call Scan

say 'NETMAIL now:'
call Scan 'NETMAIL'
do while ReadMsg() = 1
  say '  ' GetFrom() '->' GetTo() ':' GetSubject()
  if GetSubject() = 'pong' then do
    call GetText 'body.'
    do i = 1 to body.0; say '      |' body.i; end
  end
end
call Scan 'ARCHIVE'
say 'ARCHIVE now:'
do while ReadMsg() = 1
  say '  ' GetFrom() '->' GetTo() ':' GetSubject()
end
call DeInitVorla
