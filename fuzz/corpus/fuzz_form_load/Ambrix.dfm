object Form1: TForm1
  Left = -80
  Top = -4
  Width = 112
  Height = 27
  Caption = 'Form1'
  Color = clBtnFace
  Enabled = False
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnActivate = FormActivate
  PixelsPerInch = 96
  TextHeight = 13
  object MediaPlayer1: TMediaPlayer
    Left = 256
    Top = 48
    Width = 253
    Height = 30
    Visible = False
    TabOrder = 0
  end
  object MP2: TMediaPlayer
    Left = 256
    Top = 176
    Width = 253
    Height = 30
    TabOrder = 1
  end
  object Timer1: TTimer
    OnTimer = Timer1Timer
    Left = 528
    Top = 48
  end
  object Timer2: TTimer
    OnTimer = Timer2Timer
    Left = 528
    Top = 176
  end
end
